// The file service's operations, on the real disk. They run off the main thread and may run
// at the same time as each other and as an addition to the write allow list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host_request.h"
#include "services.h"

namespace marquill {

// plugin:fs|write_file. Headers `path` (percent-encoded path or file: URL) and `options` (write
// options as JSON text); body the new content (raw bytes, or a JSON array of byte values under
// application/json). Answers null. A default write replaces the target through a new file in
// its folder, so a failure part-way leaves the old content; where a new file cannot take the
// target's place (other hard links, a folder the host cannot write, an owner or group that the
// new file cannot have) it writes the target in place, as an append always does.
Answer write_file(FileServiceState& state, HostRequest request);

// plugin:fs|open: the same headers and checks as write_file, no body; answers the handle, or
// a refusal while FileHandles::kMaxOpenHandles are open.
Answer open_file(FileServiceState& state, const HostRequest& request);

// plugin:fs|write: header `rid` (a handle from open), body as for write_file; answers the
// number of bytes written.
Answer write_handle(FileServiceState& state, HostRequest request);

// The path with its symbolic links (at most 40), "." and ".." parts resolved; a part that does
// not exist yet is kept as written after the existing parent folders. Relative paths start at
// the working folder. nullopt when it cannot be resolved.
std::optional<std::string> resolve_path(const std::string& path);

// The path with its "." parts removed ("a/./b" -> "a/b"), nothing else changed.
std::string without_dot_parts(std::string_view path);

// The folder that holds `path`: "/" for a file at the root, "." for a bare name.
std::string folder_of(const std::string& path);

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace marquill
