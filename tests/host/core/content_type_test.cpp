#include "content_type.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "text.h"

namespace marquill {
namespace {

std::string bytes(std::initializer_list<int> b, std::string tail = "") {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s + tail;
}

TEST(ContentType, Signatures) {
  const std::pair<std::string, const char*> cases[] = {
      {bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "rest"), "image/png"},
      {bytes({0, 'a', 's', 'm', 1, 0, 0, 0}), "application/wasm"},
      {bytes({0, 1, 0, 0, 0, 0x13}), "application/font-sfnt"},
      {"OTTO" + bytes({0, 0x0a}), "application/font-sfnt"},
      {"wOF2xxxx", "application/font-woff"},
      {bytes({0xff, 0xd8, 0xff, 0xe0}), "image/jpeg"},
      {"GIF89a", "image/gif"},
      {"RIFF" + bytes({1, 2, 3, 4}) + "WEBPVP8 ", "image/webp"},
      {"%PDF-1.7\n", "application/pdf"},
      {bytes({'P', 'K', 3, 4}, "junk"), "application/zip"},
      {bytes({0x1f, 0x8b, 8, 0}), "application/gzip"},
      {"<!DOCTYPE html>", "text/html"},
      {"  \n\t<!doctype HTML ><p>", "text/html"},
      {"<html lang=en>", "text/html"},
      {"<p>hi", "text/html"},
      {"<!-- c -->", "text/html"},
      {"<?xml version=\"1.0\"?>", "text/xml"},
      {"#!/bin/sh\n", "text/x-shellscript"},
  };
  for (const auto& [body, type] : cases) EXPECT_EQ(content_type_by_signature(body), type) << type;
  // Near misses: a tag name must end at a space or ">", and text is no signature.
  for (const std::string& body : std::vector<std::string>{"<pre>x", "<htmlx>", "<!DOCTYPE", "body { margin: 0 }", "",
                                                         "MIT License", "\x89PNG"}) {
    EXPECT_EQ(content_type_by_signature(body), "") << body;
  }
}

TEST(ContentType, Extensions) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.bin", "application/octet-stream"}, {"a.css", "text/css"},         {"a.less", "text/css"},
      {"a.sass", "text/css"},                {"a.styl", "text/css"},        {"a.csv", "text/csv"},
      {"a.html", "text/html"},               {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},           {"x/a.b.mjs", "text/javascript"},
      {"a.json", "application/json"},        {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},                {"a.rtf", "application/rtf"},  {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},               {"a.bcmap", "text/html"},      {"LICENSE", "text/html"},
      {"css", "text/css"},                   {"a.CSS", "text/html"},        {"a.", "text/html"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_by_extension(name), type) << name;
}

TEST(ContentType, SvgNamesSkipSignatures) {
  EXPECT_EQ(content_type_for("logo.svg", "<?xml version=\"1.0\"?><svg/>"), "image/svg+xml");
  EXPECT_EQ(content_type_for("logo.xml", "<?xml version=\"1.0\"?><svg/>"), "text/xml");
  EXPECT_EQ(content_type_for("page.js", "<!doctype html>"), "text/html");
  EXPECT_EQ(content_type_for("app.js", "export {}"), "text/javascript");
}

// Every embedded file of the editor's build, as the page and the renderer receive it.
TEST(ContentType, EveryEmbeddedFile) {
  const FileTable& table = test::real_context().files;
  for (std::string_view key : table.keys()) {
    std::string expected = "text/html";
    if (key == "/style.css") expected = "text/css";
    else if (ends_with(key, ".js") || ends_with(key, ".mjs")) expected = "text/javascript";
    else if (ends_with(key, ".png")) expected = "image/png";
    else if (ends_with(key, ".wasm")) expected = "application/wasm";
    else if (ends_with(key, ".ttf")) expected = "application/font-sfnt";
    EXPECT_EQ(content_type_for(key.substr(1), *table.lookup(key)), expected) << key;
  }
}

}  // namespace
}  // namespace marquill
