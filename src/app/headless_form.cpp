/*
 * Keeps the window's controls as plain values in three arrays and answers the form's calls from
 * them, with no widget behind it. Enumerators serve as array positions throughout. A selection is
 * checked, stored and then passed to the shared selection rule together with the settings, while
 * changes to the port list write its selection directly and run no rule.
 */
#include "app/headless_form.h"

#include <algorithm>
#include <stdexcept>

#include "display/display_quantity.h"

namespace tachyra {
namespace {

std::size_t slot(ChoiceList list) {
  return static_cast<std::size_t>(list);
}
std::size_t slot(Slider slider) {
  return static_cast<std::size_t>(slider);
}
std::size_t slot(Control control) {
  return static_cast<std::size_t>(control);
}

std::string startLabel(const SliderRange& range) {
  return std::to_string(range.start) + "%";
}

}  // namespace

// Keeps a reference to the settings, so they must outlive the form.
HeadlessForm::HeadlessForm(DashboardSettings& settings)
    : settings_(settings),
      sliders_{SliderState{shiftSliderRange.start, startLabel(shiftSliderRange)},
               SliderState{lowFuelSliderRange.start, startLabel(lowFuelSliderRange)}} {
  const std::vector<std::string> quantities(displayQuantities.begin(), displayQuantities.end());
  // An entry's position is its ChoiceList value, so reordering them would give a list another
  // one's items.
  lists_ = {List{{}},         List{{"Imperial", "Metric"}},
            List{quantities}, List{{"1", "2"}},
            List{quantities}, List{quantities}};
  // The window starts with the module-2 lists disabled, before anything is loaded, and with
  // every button but Disconnect enabled.
  of(ChoiceList::Module2Left).enabled = false;
  of(ChoiceList::Module2Right).enabled = false;
  controls_.fill(true);
  controls_[slot(Control::Disconnect)] = false;
}

const HeadlessForm::List& HeadlessForm::of(ChoiceList list) const {
  return lists_[slot(list)];
}
HeadlessForm::List& HeadlessForm::of(ChoiceList list) {
  return lists_[slot(list)];
}

std::vector<std::string> HeadlessForm::items(ChoiceList list) const {
  return of(list).items;
}

int HeadlessForm::selectedIndex(ChoiceList list) const {
  return of(list).selected;
}

void HeadlessForm::select(ChoiceList list, int index) {
  List& target = of(list);
  // The cast keeps the comparison signed, as -1 means no choice. With two items, -1, 0 and 1 pass
  // and 2 throws before anything changes.
  if (index < -1 || index >= static_cast<int>(target.items.size())) {
    throw std::out_of_range("index " + std::to_string(index) + " selected in a list of " +
                            std::to_string(target.items.size()));
  }
  if (index == target.selected) return;
  // Stored before the rule runs, so that a rule reading the form back sees the new index.
  target.selected = index;
  choiceSelected(*this, settings_, list, index);
}

void HeadlessForm::setEnabled(ChoiceList list, bool enabled) {
  of(list).enabled = enabled;
}

int HeadlessForm::sliderValue(Slider slider) const {
  return sliders_[slot(slider)].value;
}

void HeadlessForm::setSliderValue(Slider slider, int value) {
  sliders_[slot(slider)].value = value;
}

void HeadlessForm::setSliderLabel(Slider slider, std::string_view text) {
  sliders_[slot(slider)].label = text;
}

void HeadlessForm::setControlEnabled(Control control, bool enabled) {
  controls_[slot(control)] = enabled;
}

void HeadlessForm::setPortItems(std::vector<std::string> names) {
  // addPort's binary search relies on this order.
  std::sort(names.begin(), names.end());
  List& port = of(ChoiceList::Port);
  port.items = std::move(names);
  port.selected = -1;
}

bool HeadlessForm::enabled(ChoiceList list) const {
  return of(list).enabled;
}

bool HeadlessForm::enabled(Control control) const {
  return controls_[slot(control)];
}

const std::string& HeadlessForm::sliderLabel(Slider slider) const {
  return sliders_[slot(slider)].label;
}

int HeadlessForm::indexOf(ChoiceList list, std::string_view text) const {
  const std::vector<std::string>& listed = of(list).items;
  const auto found = std::find(listed.begin(), listed.end(), text);
  return found == listed.end() ? -1 : static_cast<int>(found - listed.begin());
}

void HeadlessForm::addPort(std::string name) {
  List& port = of(ChoiceList::Port);
  if (indexOf(ChoiceList::Port, name) >= 0) return;
  const auto place = std::lower_bound(port.items.begin(), port.items.end(), name);
  // Taken before the insert, which may invalidate the iterator. With COM1 and COM4 listed and COM4
  // chosen at 1, adding COM3 gives place 1 and moves the choice to 2; a choice of -1 is below
  // every place and stays.
  const int at = static_cast<int>(place - port.items.begin());
  port.items.insert(place, std::move(name));
  // The chosen item moved one place down; no selection rule runs, as the choice is the same.
  if (port.selected >= at) ++port.selected;
}

}  // namespace tachyra
