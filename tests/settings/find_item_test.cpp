/*
 * Runs findItemByPrefix() over one table of lists and texts and compares the returned index, which
 * counts from 0 and is -1 when nothing matches. The table covers case folding within Latin-1, the
 * choice among several matches, and texts that are empty, missing or longer than the items.
 */
#include "settings/find_item.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_quantity.h"

namespace tachyra {
namespace {

const std::vector<std::string> quantities(displayQuantities.begin(), displayQuantities.end());

struct FindCase {
  const char* what;
  std::vector<std::string> items;
  // No value means the file had no such line, and finds nothing; an empty text is different, as
  // any item begins with it, so it finds the first.
  std::optional<std::string_view> text;
  int expected;
};

TEST(FindItemByPrefix, GivesTheFirstItemThatBeginsWithTheTextIgnoringCase) {
  // "COM1" against COM10 and COM2 gives 0, since COM10 begins with it; where COM1 is listed ahead
  // of COM10, the exact name is found.
  const FindCase cases[] = {
      {"other letter case", {"Imperial", "Metric"}, "metric", 1},
      {"upper case against lower", {"Imperial", "Metric"}, "IMP", 0},
      {"Latin-1 capital folds", {"\u00e9cole"}, "\u00c9COLE", 0},
      {"Latin-1 small folds", {"\u00c9cole"}, "\u00e9cole", 0},
      // Sharp s has no capital in Latin-1 and sits just past the capitals: it stays itself.
      {"sharp s is not a capital", {"\u00ff"}, "\u00df", -1},
      {"sharp s matches itself", {"Stra\u00dfe"}, "STRA\u00dfE", 0},
      // The multiplication sign lies among the capitals but is no letter.
      {"multiplication sign is not a capital", {"\u00f7"}, "\u00d7", -1},
      {"several items begin so: the first", quantities, "Oil", 7},
      {"a whole name before its longer names", quantities, "Fuel", 2},
      {"trailing space", quantities, "RPM ", -1},
      {"longer than the item it begins like", quantities, "RPMs", -1},
      {"longer than every item", quantities, "Water temp \u00b0C and more", -1},
      {"degree sign and case", quantities, "oil temp \u00b0c", 8},
      {"empty text: the first item", quantities, "", 0},
      {"no text: a line beyond the end", quantities, std::nullopt, -1},
      {"a name that is no item's beginning", quantities, "Speed", -1},
      {"empty list", {}, "Lap", -1},
      {"empty list, empty text", {}, "", -1},
      {"saved port gone, a longer name begins with it", {"COM10", "COM2"}, "COM1", 0},
      {"saved port present", {"COM1", "COM10", "COM2"}, "COM1", 0},
      {"the longer port name", {"COM1", "COM10", "COM2"}, "COM10", 1},
      {"port not listed", {"COM10", "COM2"}, "COM3", -1},
  };
  for (const FindCase& c : cases) {
    // The text in what names the failing row, and the loop goes on to the next.
    EXPECT_EQ(findItemByPrefix(c.items, c.text), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tachyra
