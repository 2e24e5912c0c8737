// Build-time tool: turns the host's configuration and the editor's built files into the
// generated context builder and the embedded file table (C++ sources with string literals).
//
//   marquill-context-gen CONFIG DIST ICON OUT_DIR PARTS
//
// writes OUT_DIR/generated_context.cpp and OUT_DIR/embedded_files_0.cpp ... _{PARTS-1}.cpp.
// ICON is a PNG of 32 x 32 pixels, the default window icon.

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_context.h"
#include "csp.h"
#include "file_table.h"
#include "schemes.h"
#include "text.h"

namespace fs = std::filesystem;
using nlohmann::json;
using marquill::WindowConfig;

namespace {

constexpr std::uint32_t kIconSize = 32;

struct DistFile {
  std::string key;
  std::string bytes;
  std::string compressed;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<DistFile> read_dist(const fs::path& dist) {
  if (!fs::is_directory(dist)) {
    throw std::runtime_error(dist.string() + " is missing: run the editor build first");
  }
  std::vector<DistFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({"/" + fs::relative(entry.path(), dist).generic_string(), read_file(entry.path()), {}});
  }
  std::sort(files.begin(), files.end(), [](const DistFile& a, const DistFile& b) { return a.key < b.key; });
  // Best Brotli compression is slow; the files are independent, so spread them over the cores.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < n; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();) files[i].compressed = marquill::brotli_compress(files[i].bytes);
    });
  }
  for (auto& w : workers) w.join();
  return files;
}

// RGBA pixels of the default window icon, which must be kIconSize square (any PNG colour type).
std::vector<std::uint8_t> read_icon(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw std::runtime_error(path + ": " + image.message);
  }
  if (image.width != kIconSize || image.height != kIconSize) {
    png_image_free(&image);
    throw std::runtime_error(path + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                             " pixels; the default window icon must be " + std::to_string(kIconSize) + " x " +
                             std::to_string(kIconSize));
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error(path + ": " + image.message);
  }
  return pixels;
}

// A C++ string literal holding exactly these bytes, split over lines. Octal escapes always take
// three digits so that a following digit is never read into them; "?" is escaped against trigraphs.
std::string literal(std::string_view bytes, const char* indent = "    ") {
  static const char* kDigits = "01234567";
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 100) {
      out += "\"\n";
      out += indent;
      out += "\"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      line += 1;
    } else {
      out += '\\';
      out += kDigits[c >> 6];
      out += kDigits[(c >> 3) & 7];
      out += kDigits[c & 7];
      line += 4;
    }
  }
  return out + "\"";
}

struct IntSetting {
  const char* json;
  const char* member;
};
const IntSetting kIntSettings[] = {{"width", "width"}, {"height", "height"}};
const char* const kKnownWindowKeys[] = {"label", "url", "title"};

bool known_window_key(const std::string& key) {
  for (const auto& s : marquill::kWindowFlags) if (key == s.key) return true;
  for (const auto& s : kIntSettings) if (key == s.json) return true;
  for (const auto& s : marquill::kWindowOptionalNumbers) if (key == s.key) return true;
  for (const char* k : kKnownWindowKeys) if (key == k) return true;
  return false;
}

void write_window(std::ostream& out, const json& w) {
  for (const auto& [key, value] : w.items()) {
    if (!known_window_key(key)) throw std::runtime_error("unknown window setting \"" + key + "\"");
  }
  WindowConfig defaults;
  out << "  {\n    WindowConfig w;\n";
  out << "    w.label = " << literal(w.value("label", defaults.label)) << ";\n";
  out << "    check_window_label(w.label);\n";
  out << "    w.url = " << literal(w.value("url", defaults.url)) << ";\n";
  out << "    w.title = " << literal(w.value("title", defaults.title)) << ";\n";
  for (const auto& s : kIntSettings) {
    if (w.contains(s.json)) out << "    w." << s.member << " = " << w.at(s.json).get<int>() << ";\n";
  }
  for (const auto& s : marquill::kWindowOptionalNumbers) {
    if (w.contains(s.key)) out << "    w." << s.member << " = " << w.at(s.key).get<int>() << ";\n";
  }
  for (const auto& s : marquill::kWindowFlags) {
    bool v = w.value(s.key, defaults.*s.field);
    out << "    w." << s.member << " = " << (v ? "true" : "false") << ";\n";
  }
  out << "    ctx.windows.push_back(std::move(w));\n  }\n";
}

// Each grant set names its callers once and lists its operations; the context keys them by
// operation, so one operation may carry the entries of several sets.
void write_grants(std::ostream& out, const json& sets) {
  for (const auto& set : sets) {
    for (const auto& [key, value] : set.items()) {
      if (key != "windows" && key != "webviews" && key != "local" && key != "operations") {
        throw std::runtime_error("unknown grant setting \"" + key + "\"");
      }
    }
    out << "  {\n    GrantEntry entry;\n";
    for (const auto& w : set.at("windows")) out << "    entry.windows.push_back(" << literal(w.get<std::string>()) << ");\n";
    for (const auto& w : set.value("webviews", json::array())) {
      out << "    entry.webviews.push_back(" << literal(w.get<std::string>()) << ");\n";
    }
    out << "    entry.local_only = " << (set.value("local", true) ? "true" : "false") << ";\n";
    out << "    static const char* const kOperations[] = {\n";
    for (const auto& op : set.at("operations")) out << "        " << literal(op.get<std::string>()) << ",\n";
    out << "    };\n    for (const char* op : kOperations) ctx.grants[op].push_back(entry);\n  }\n";
  }
}

std::string full_csp(const std::string& configured) {
  // The request channel and the app asset scheme, each as a scheme and as its local address.
  std::string sources = std::string(marquill::kIpcScheme) + ": " + std::string(marquill::kIpcLocalAddress) + " " +
                        std::string(marquill::kAssetScheme) + ": " + std::string(marquill::kAssetLocalAddress);
  if (!marquill::ends_with(configured, "connect-src 'self'")) {
    throw std::runtime_error("the configured policy must end with connect-src 'self'");
  }
  return configured + " " + sources;
}

void write_context(const fs::path& path, const json& conf, const std::vector<DistFile>& files,
                   const std::vector<std::uint8_t>& icon, unsigned parts) {
  std::vector<marquill::NamedBytes> named;
  for (const auto& f : files) named.push_back({f.key, f.bytes});
  const auto script_hashes = marquill::script_hash_list(named);

  std::ofstream out(path, std::ios::binary);
  out << "// Generated by marquill-context-gen; build output, do not edit.\n"
         "#include <cstdint>\n#include <utility>\n#include <vector>\n\n"
         "#include \"generated_context.h\"\n\n"
         "namespace marquill {\n\n";
  for (unsigned p = 0; p < parts; ++p) out << "void add_embedded_files_" << p << "(std::vector<EmbeddedFile>& out);\n";
  out << "\nFileTable embedded_file_table() {\n  std::vector<EmbeddedFile> files;\n  files.reserve("
      << files.size() << ");\n";
  for (unsigned p = 0; p < parts; ++p) out << "  add_embedded_files_" << p << "(files);\n";
  out << "  return FileTable(std::move(files));\n}\n\n";

  out << "namespace {\nconst char kDefaultIcon[] =\n    "
      << literal(std::string_view(reinterpret_cast<const char*>(icon.data()), icon.size())) << ";\n}  // namespace\n\n";

  const json& pkg = conf.at("package");
  const json& app = conf.at("app");
  const json& security = app.at("security");
  const json& bundle = conf.at("bundle");
  const json& mac = bundle.at("macOS");
  const json& dmg = mac.at("dmg");
  out << "AppContext make_generated_context(FileTable files) {\n  AppContext ctx;\n";
  out << "  ctx.product_name = " << literal(conf.at("productName").get<std::string>()) << ";\n";
  out << "  ctx.version = " << literal(conf.at("version").get<std::string>()) << ";\n";
  out << "  ctx.semver = parse_semver(ctx.version);\n";
  out << "  ctx.package_name = " << literal(pkg.at("name").get<std::string>()) << ";\n";
  out << "  ctx.description = " << literal(pkg.at("description").get<std::string>()) << ";\n";
  out << "  ctx.authors = " << literal(pkg.at("authors").get<std::string>()) << ";\n";
  out << "  ctx.identifier = " << literal(conf.at("identifier").get<std::string>()) << ";\n";
  for (const auto& w : app.at("windows")) write_window(out, w);
  out << "  ctx.csp = " << literal(full_csp(security.at("csp").get<std::string>())) << ";\n";
  for (const auto& h : script_hashes) out << "  ctx.script_hashes.push_back(" << literal(h) << ");\n";
  for (const auto& f : files) {
    if (!marquill::ends_with(f.key, ".html")) continue;
    out << "  {\n    auto& page = ctx.page_hashes[" << literal(f.key) << "];\n";
    for (const auto& h : marquill::inline_hashes(f.bytes)) {
      out << "    page.push_back({CspHash::Directive::"
          << (h.directive == marquill::CspHash::Directive::Script ? "Script" : "Style") << ", " << literal(h.source)
          << "});\n";
    }
    out << "    (void)page;\n  }\n";
  }
  write_grants(out, security.value("grants", json::array()));
  out << "  ctx.freeze_prototype = " << (security.value("freezePrototype", false) ? "true" : "false") << ";\n";
  out << "  ctx.with_global_api = " << (app.value("withGlobalApi", false) ? "true" : "false") << ";\n";
  out << "  ctx.frontend_dist = " << literal(conf.at("build").at("frontendDist").get<std::string>()) << ";\n";
  for (const auto& icon_path : bundle.at("icon")) {
    out << "  ctx.bundle_icons.push_back(" << literal(icon_path.get<std::string>()) << ");\n";
  }
  out << "  ctx.default_icon.width = " << kIconSize << ";\n  ctx.default_icon.height = " << kIconSize << ";\n";
  out << "  ctx.default_icon.rgba.assign(reinterpret_cast<const std::uint8_t*>(kDefaultIcon),\n"
         "                              reinterpret_cast<const std::uint8_t*>(kDefaultIcon) + "
      << icon.size() << ");\n";
  out << "  ctx.packaging.minimum_system_version = " << literal(mac.at("minimumSystemVersion").get<std::string>())
      << ";\n";
  out << "  ctx.packaging.dmg_window_width = " << dmg.at("windowSize").at("width").get<int>() << ";\n";
  out << "  ctx.packaging.dmg_window_height = " << dmg.at("windowSize").at("height").get<int>() << ";\n";
  out << "  ctx.packaging.dmg_app_position = {" << dmg.at("appPosition").at("x").get<int>() << ", "
      << dmg.at("appPosition").at("y").get<int>() << "};\n";
  out << "  ctx.packaging.dmg_applications_link_position = {" << dmg.at("applicationFolderPosition").at("x").get<int>()
      << ", " << dmg.at("applicationFolderPosition").at("y").get<int>() << "};\n";
  out << "  ctx.files = std::move(files);\n  return ctx;\n}\n\n}  // namespace marquill\n";
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Spreads the files over the parts by compressed size, so that the parts compile in parallel.
void write_parts(const fs::path& dir, const std::vector<DistFile>& files, unsigned parts) {
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return files[a].compressed.size() > files[b].compressed.size(); });
  std::vector<std::vector<std::size_t>> members(parts);
  std::vector<std::size_t> load(parts, 0);
  for (std::size_t i : order) {
    std::size_t p = std::min_element(load.begin(), load.end()) - load.begin();
    members[p].push_back(i);
    load[p] += files[i].compressed.size();
  }
  for (unsigned p = 0; p < parts; ++p) {
    std::sort(members[p].begin(), members[p].end());
    fs::path path = dir / ("embedded_files_" + std::to_string(p) + ".cpp");
    std::ofstream out(path, std::ios::binary);
    out << "// Generated by marquill-context-gen; build output, do not edit.\n"
           "#include <vector>\n\n#include \"file_table.h\"\n\nnamespace marquill {\nnamespace {\n\n";
    for (std::size_t i : members[p]) {
      out << "// " << files[i].key << " (" << files[i].bytes.size() << " bytes)\n";
      out << "const char kFile" << i << "[] =\n    " << literal(files[i].compressed) << ";\n\n";
    }
    out << "}  // namespace\n\nvoid add_embedded_files_" << p << "(std::vector<EmbeddedFile>& out) {\n";
    for (std::size_t i : members[p]) {
      out << "  out.push_back({" << literal(files[i].key) << ", {kFile" << i << ", sizeof kFile" << i << " - 1}});\n";
    }
    out << "  (void)out;\n}\n\n}  // namespace marquill\n";
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: " << argv[0] << " CONFIG DIST ICON OUT_DIR PARTS\n";
    return 2;
  }
  try {
    const fs::path config = argv[1];
    const json conf = json::parse(read_file(config));
    const std::vector<std::uint8_t> icon = read_icon(argv[3]);
    const std::vector<DistFile> files = read_dist(argv[2]);
    const fs::path out_dir = argv[4];
    const unsigned parts = static_cast<unsigned>(std::stoul(argv[5]));
    if (parts == 0) throw std::runtime_error("PARTS must be at least 1");
    fs::create_directories(out_dir);
    write_parts(out_dir, files, parts);
    write_context(out_dir / "generated_context.cpp", conf, files, icon, parts);
  } catch (const std::exception& e) {
    std::cerr << "marquill-context-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
