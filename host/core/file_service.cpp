#include "file_service.h"

namespace marquill {

Answer write_file(FileServiceState&, HostRequest) { return error_answer("not built yet"); }
Answer open_file(FileServiceState&, const HostRequest&) { return error_answer("not built yet"); }
Answer write_handle(FileServiceState&, HostRequest) { return error_answer("not built yet"); }
std::optional<std::string> resolve_path(const std::string&) { return std::nullopt; }
std::string without_dot_parts(std::string_view path) { return std::string(path); }
std::string os_error_text(int) { return {}; }

}  // namespace marquill
