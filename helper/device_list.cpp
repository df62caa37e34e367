/*
 * Builds the device-list and server lines as compact JSON, each with a fixed fallback that still
 * parses if encoding throws.
 */
#include "device_list.hpp"

#include <nlohmann/json.hpp>

#include "uid_text.hpp"

namespace sonvane {

std::string devicesLine(const std::vector<audio::InputDevice>& devices) {
  try {
    auto array = nlohmann::json::array();
    for (const auto& d : devices)
      array.push_back({{"uid", uidText(d.uid)}, {"name", d.name}, {"ch", d.channels}, {"default", d.isDefault}});
    return "@DEVICES " + array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    // Readers cannot tell this from a list with no devices, which gives the same text.
    return "@DEVICES []";
  }
}

std::string serverLine(const std::string& name) {
  try {
    return "@SERVER " + nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "@SERVER \"\"";
  }
}

}  // namespace sonvane
