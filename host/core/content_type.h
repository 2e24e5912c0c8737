// Content types of served files: by the bytes' signature first, then by the name's extension.
#pragma once

#include <string>
#include <string_view>

namespace marquill {

// The type a signature gives the body, or empty when none matches.
std::string content_type_by_signature(std::string_view body);

// The type for the text after the last "." (the whole name without one); "text/html" if unknown.
std::string content_type_by_extension(std::string_view file_name);

// Signature first unless the name ends in ".svg", then the extension.
std::string content_type_for(std::string_view file_name, std::string_view body);

}  // namespace marquill
