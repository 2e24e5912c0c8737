#include "save_location.h"

namespace marquill {

std::variant<SavePanelSettings, Answer> read_save_request(const HostRequest&) { return SavePanelSettings{}; }
std::string extension_pattern(const std::string& extension) { return "*." + extension; }
Answer finish_save(WriteAllowList&, const std::optional<std::string>&) { return ok_answer("null"); }

}  // namespace marquill
