#include "content_type.h"

#include <cctype>
#include <cstddef>
#include <initializer_list>

#include "text.h"

namespace marquill {
namespace {

using Bytes = std::string_view;

bool at(Bytes b, std::size_t off, Bytes sig) { return b.size() >= off + sig.size() && b.substr(off, sig.size()) == sig; }
bool starts(Bytes b, Bytes sig) { return at(b, 0, sig); }
bool byte_at(Bytes b, std::size_t i, unsigned char v) { return b.size() > i && static_cast<unsigned char>(b[i]) == v; }

// ISO base media files name their major brand at offset 8 after an "ftyp" box.
bool ftyp(Bytes b, std::initializer_list<Bytes> brands) {
  if (!at(b, 4, "ftyp")) return false;
  for (Bytes brand : brands) {
    if (at(b, 8, brand)) return true;
  }
  return false;
}
bool riff(Bytes b, Bytes form) { return starts(b, "RIFF") && at(b, 8, form); }
bool zip(Bytes b) { return starts(b, Bytes("PK\x03\x04", 4)); }

bool html(Bytes b) {
  static constexpr const char* tags[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                                         "<DIV", "<FONT", "<TABLE", "<A", "<STYLE", "<TITLE", "<B",
                                         "<BODY", "<BR", "<P", "<!--"};
  std::size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) ++i;
  Bytes rest = b.substr(i);
  for (Bytes tag : tags) {
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < tag.size() && same; ++k) {
      same = std::toupper(static_cast<unsigned char>(rest[k])) == static_cast<unsigned char>(tag[k]);
    }
    if (same && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return true;
  }
  return false;
}

struct Signature {
  const char* type;
  bool (*matches)(Bytes);
};

// Checked in this order; the first match wins. Executables first, HTML, XML and scripts last,
// so that a binary format is never taken for markup.
const Signature kSignatures[] = {
    // executables and byte code
    {"application/wasm", [](Bytes b) { return starts(b, Bytes("\0asm\x01\0\0\0", 8)); }},
    {"application/vnd.microsoft.portable-executable", [](Bytes b) { return starts(b, "MZ"); }},
    {"application/x-executable", [](Bytes b) { return starts(b, "\x7f" "ELF"); }},
    {"application/java", [](Bytes b) { return starts(b, "\xca\xfe\xba\xbe"); }},
    {"application/x-mach-binary",
     [](Bytes b) {
       return starts(b, "\xfe\xed\xfa\xce") || starts(b, "\xfe\xed\xfa\xcf") || starts(b, "\xce\xfa\xed\xfe") ||
              starts(b, "\xcf\xfa\xed\xfe");
     }},
    {"application/vnd.android.dex", [](Bytes b) { return starts(b, "dex\n"); }},
    {"application/vnd.android.dey", [](Bytes b) { return starts(b, "dey\n"); }},
    {"application/x-x509-ca-cert", [](Bytes b) { return starts(b, "\x30\x82") && b.size() >= 4; }},
    {"application/x-lua-bytecode", [](Bytes b) { return starts(b, "\x1bLua"); }},
    // electronic books
    {"application/epub+zip", [](Bytes b) { return zip(b) && at(b, 30, "mimetypeapplication/epub+zip"); }},
    {"application/x-mobipocket-ebook", [](Bytes b) { return at(b, 60, "BOOKMOBI"); }},
    // images
    {"image/jpeg", [](Bytes b) { return starts(b, "\xff\xd8\xff"); }},
    {"image/jp2", [](Bytes b) { return starts(b, Bytes("\0\0\0\x0cjP  ", 8)); }},
    {"image/png", [](Bytes b) { return starts(b, "\x89PNG\r\n\x1a\n"); }},
    {"image/gif", [](Bytes b) { return starts(b, "GIF8"); }},
    {"image/webp", [](Bytes b) { return riff(b, "WEBP"); }},
    {"image/x-canon-cr2", [](Bytes b) { return starts(b, Bytes("II*\0", 4)) && at(b, 8, "CR"); }},
    {"image/tiff", [](Bytes b) { return starts(b, Bytes("II*\0", 4)) || starts(b, Bytes("MM\0*", 4)); }},
    {"image/bmp", [](Bytes b) { return starts(b, "BM") && b.size() >= 14 && byte_at(b, 6, 0) && byte_at(b, 7, 0); }},
    {"image/vnd.ms-photo", [](Bytes b) { return starts(b, "II\xbc"); }},
    {"image/vnd.adobe.photoshop", [](Bytes b) { return starts(b, "8BPS"); }},
    {"image/vnd.microsoft.icon", [](Bytes b) { return starts(b, Bytes("\0\0\x01\0", 4)) && b.size() >= 6; }},
    {"image/heif", [](Bytes b) { return ftyp(b, {"heic", "heix", "mif1", "msf1", "heim", "heis"}); }},
    {"image/avif", [](Bytes b) { return ftyp(b, {"avif", "avis"}); }},
    {"image/jxl", [](Bytes b) { return starts(b, "\xff\x0a") || starts(b, Bytes("\0\0\0\x0cJXL \r\n\x87\n", 12)); }},
    {"image/vnd.djvu", [](Bytes b) { return starts(b, "AT&TFORM") && (at(b, 12, "DJVU") || at(b, 12, "DJVM")); }},
    {"image/openraster", [](Bytes b) { return zip(b) && at(b, 30, "mimetypeimage/openraster"); }},
    // video
    {"video/x-m4v", [](Bytes b) { return ftyp(b, {"M4V"}); }},
    {"video/3gpp", [](Bytes b) { return ftyp(b, {"3gp"}); }},
    {"video/quicktime", [](Bytes b) { return ftyp(b, {"qt  "}) || at(b, 4, "moov"); }},
    {"video/mp4",
     [](Bytes b) { return ftyp(b, {"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4", "mp41", "mp42", "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NSDC", "NDSH", "NDSM", "NDSP", "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "F4V ", "F4P "}); }},
    {"video/x-matroska", [](Bytes b) { return starts(b, "\x1a\x45\xdf\xa3") && b.find("matroska") != Bytes::npos; }},
    {"video/webm", [](Bytes b) { return starts(b, "\x1a\x45\xdf\xa3") && b.find("webm") != Bytes::npos; }},
    {"video/x-msvideo", [](Bytes b) { return riff(b, "AVI "); }},
    {"video/x-ms-wmv", [](Bytes b) { return starts(b, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"); }},
    {"video/mpeg",
     [](Bytes b) { return starts(b, Bytes("\0\0\x01", 3)) && b.size() > 3 && (static_cast<unsigned char>(b[3]) & 0xf0) == 0xb0; }},
    {"video/x-flv", [](Bytes b) { return starts(b, "FLV\x01"); }},
    // audio
    {"audio/midi", [](Bytes b) { return starts(b, "MThd"); }},
    {"audio/mpeg", [](Bytes b) { return starts(b, "ID3") || starts(b, "\xff\xfb") || starts(b, "\xff\xf3") || starts(b, "\xff\xf2"); }},
    {"audio/m4a", [](Bytes b) { return ftyp(b, {"M4A "}); }},
    {"audio/opus", [](Bytes b) { return starts(b, "OggS") && at(b, 28, "OpusHead"); }},
    {"audio/ogg", [](Bytes b) { return starts(b, "OggS"); }},
    {"audio/x-flac", [](Bytes b) { return starts(b, "fLaC"); }},
    {"audio/x-wav", [](Bytes b) { return riff(b, "WAVE"); }},
    {"audio/amr", [](Bytes b) { return starts(b, "#!AMR\n"); }},
    {"audio/aac", [](Bytes b) { return starts(b, "\xff\xf1") || starts(b, "\xff\xf9"); }},
    {"audio/x-aiff", [](Bytes b) { return starts(b, "FORM") && at(b, 8, "AIFF"); }},
    {"audio/x-dsf", [](Bytes b) { return starts(b, "DSD "); }},
    {"audio/x-ape", [](Bytes b) { return starts(b, "MAC "); }},
    // fonts
    {"application/font-woff", [](Bytes b) { return starts(b, "wOFF") || starts(b, "wOF2"); }},
    {"application/font-sfnt", [](Bytes b) { return starts(b, Bytes("\0\x01\0\0\0", 5)) || starts(b, Bytes("OTTO\0", 5)); }},
    // office documents
    {"application/msword", [](Bytes b) { return starts(b, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"); }},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     [](Bytes b) { return zip(b) && at(b, 30, "word/"); }},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     [](Bytes b) { return zip(b) && at(b, 30, "xl/"); }},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
     [](Bytes b) { return zip(b) && at(b, 30, "ppt/"); }},
    {"application/vnd.oasis.opendocument.text",
     [](Bytes b) { return zip(b) && at(b, 30, "mimetypeapplication/vnd.oasis.opendocument.text"); }},
    {"application/vnd.oasis.opendocument.spreadsheet",
     [](Bytes b) { return zip(b) && at(b, 30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"); }},
    {"application/vnd.oasis.opendocument.presentation",
     [](Bytes b) { return zip(b) && at(b, 30, "mimetypeapplication/vnd.oasis.opendocument.presentation"); }},
    // archives and other containers
    {"application/zip",
     [](Bytes b) { return zip(b) || starts(b, Bytes("PK\x05\x06", 4)) || starts(b, Bytes("PK\x07\x08", 4)); }},
    {"application/x-tar", [](Bytes b) { return at(b, 257, "ustar"); }},
    {"application/vnd.rar", [](Bytes b) { return starts(b, "Rar!\x1a\x07"); }},
    {"application/gzip", [](Bytes b) { return starts(b, "\x1f\x8b\x08"); }},
    {"application/x-bzip2", [](Bytes b) { return starts(b, "BZh"); }},
    {"application/x-7z-compressed", [](Bytes b) { return starts(b, "7z\xbc\xaf\x27\x1c"); }},
    {"application/x-xz", [](Bytes b) { return starts(b, Bytes("\xfd" "7zXZ\0", 6)); }},
    {"application/pdf", [](Bytes b) { return starts(b, "%PDF"); }},
    {"application/x-shockwave-flash", [](Bytes b) { return (starts(b, "FWS") || starts(b, "CWS") || starts(b, "ZWS")); }},
    {"application/rtf", [](Bytes b) { return starts(b, "{\\rtf"); }},
    {"application/vnd.ms-fontobject",
     [](Bytes b) {
       return at(b, 34, "LP") && (at(b, 8, Bytes("\0\0\x01", 3)) || at(b, 8, Bytes("\x01\0\x02", 3)) ||
                                  at(b, 8, Bytes("\x02\0\x02", 3)));
     }},
    {"application/postscript", [](Bytes b) { return starts(b, "%!"); }},
    {"application/vnd.sqlite3", [](Bytes b) { return starts(b, Bytes("SQLite format 3\0", 16)); }},
    {"application/x-nintendo-nes-rom", [](Bytes b) { return starts(b, "NES\x1a"); }},
    {"application/x-google-chrome-extension", [](Bytes b) { return starts(b, "Cr24"); }},
    {"application/vnd.ms-cab-compressed", [](Bytes b) { return starts(b, "MSCF") || starts(b, "ISc("); }},
    {"application/vnd.debian.binary-package", [](Bytes b) { return starts(b, "!<arch>\ndebian-binary"); }},
    {"application/x-unix-archive", [](Bytes b) { return starts(b, "!<arch>\n"); }},
    {"application/x-compress", [](Bytes b) { return starts(b, "\x1f\xa0") || starts(b, "\x1f\x9d"); }},
    {"application/x-lzip", [](Bytes b) { return starts(b, "LZIP"); }},
    {"application/x-rpm", [](Bytes b) { return starts(b, "\xed\xab\xee\xdb") && b.size() > 96; }},
    {"application/dicom", [](Bytes b) { return at(b, 128, "DICM"); }},
    {"application/zstd", [](Bytes b) { return starts(b, "\x28\xb5\x2f\xfd"); }},
    {"application/x-lz4", [](Bytes b) { return starts(b, "\x04\x22\x4d\x18"); }},
    {"application/x-cpio",
     [](Bytes b) { return starts(b, "\xc7\x71") || starts(b, "\x71\xc7") || starts(b, "070707") || starts(b, "070701") || starts(b, "070702"); }},
    {"application/x-par2", [](Bytes b) { return starts(b, Bytes("PAR2\0PKT", 8)); }},
    // markup and scripts
    {"text/html", html},
    {"text/xml", [](Bytes b) { return starts(b, "<?xml "); }},
    {"text/x-shellscript", [](Bytes b) { return starts(b, "#!/"); }},
};

struct Extension {
  const char* ext;
  const char* type;
};

const Extension kExtensions[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

}  // namespace

std::string content_type_by_signature(std::string_view body) {
  for (const auto& sig : kSignatures) {
    if (sig.matches(body)) return sig.type;
  }
  return {};
}

std::string content_type_by_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
  for (const auto& e : kExtensions) {
    if (ext == e.ext) return e.type;
  }
  return "text/html";
}

std::string content_type_for(std::string_view file_name, std::string_view body) {
  if (!ends_with(file_name, ".svg")) {
    std::string by_signature = content_type_by_signature(body);
    if (!by_signature.empty()) return by_signature;
  }
  return content_type_by_extension(file_name);
}

}  // namespace marquill
