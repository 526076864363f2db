// The fifteen quantities a selectable display can show. The names are list items of both
// windows, lines of the settings files and keys of the display rules; every list shows them in
// this sorted order, so an index means the same quantity everywhere.
#pragma once

#include <array>
#include <string_view>

namespace tachyra {

inline constexpr std::array<std::string_view, 15> displayQuantities = {
    "Best Time",
    "Current Time",
    "Fuel",
    "Fuel Pressure KPa",
    "Gear",
    "Lap",
    "Last Time",
    "Oil Pressure KPa",
    "Oil temp \u00b0C",
    "Position",
    "RPM",
    "Split time a head",
    "Split time behind",
    "Water Pressure KPa",
    "Water temp \u00b0C",
};

}  // namespace tachyra
