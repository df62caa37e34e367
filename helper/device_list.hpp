// The device-list line: "@DEVICES " and a compact JSON array with one object
// per input device, {"uid","name","ch","default"}, uids as uid_text.hpp says;
// and the line naming the sound server that lists them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio_layer.hpp"

namespace sonvane {

// The line without its line feed. A name that is not UTF-8 is repaired
// (U+FFFD), so one odd name leaves the rest of the list alone.
std::string devicesLine(const std::vector<audio::InputDevice>& devices);

// The server line: "@SERVER " and the server's name as a JSON string
// (repaired as above); "@SERVER \"\"" while no server answers.
std::string serverLine(const std::string& name);

}  // namespace sonvane
