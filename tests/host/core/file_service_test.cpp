#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "file_service.h"
#include "glib_ptr.h"
#include "save_location.h"

namespace marquill {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Percent-encodes everything but unreserved characters and "/", as the page's script does.
std::string encoded(const std::string& text) {
  GCharPtr out(g_uri_escape_string(text.c_str(), "/", FALSE));
  return out.get();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileService : public ::testing::Test {
 protected:
  void SetUp() override {
    GCharPtr made(g_dir_make_tmp("marquill-fs-XXXXXX", nullptr));
    ASSERT_TRUE(made);
    // The real path, so that expected texts match what the service resolves.
    dir = fs::canonical(made.get());
    state.allowed = std::make_shared<WriteAllowList>();
  }
  void TearDown() override {
    // Folders that a case closed to writing are opened again, for a test run without root.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(dir);
  }

  // The file as a save-location request would have put it on the allow list.
  std::string choose(const std::string& name) {
    std::string path = (dir / name).string();
    finish_save(*state.allowed, path);
    return path;
  }

  HostRequest write_request(const std::optional<std::string>& path, std::string body,
                            std::optional<std::string> options = std::nullopt,
                            const char* content_type = "application/octet-stream") {
    HostRequest r;
    if (path) r.headers["path"] = encoded(*path);
    if (options) r.headers["options"] = *options;
    r.headers["Content-Type"] = content_type;
    r.body = std::move(body);
    return r;
  }

  std::string outcome(const Answer& a) { return std::string(a.ok ? "ok " : "error ") + a.json; }

  std::string write(const std::string& path, std::string body, std::optional<std::string> options = std::nullopt,
                    const char* content_type = "application/octet-stream") {
    return outcome(write_file(state, write_request(path, std::move(body), std::move(options), content_type)));
  }

  fs::path dir;
  FileServiceState state;
};

std::string error_text(const std::string& text) { return "error " + json_string(text); }

TEST_F(FileService, RefusalsInTheOrderOfTheChecksLeaveTheTargetAlone) {
  const std::string chosen = choose("chosen.pdf");
  put(chosen, "old");
  fs::create_directory(dir / "sub");
  struct Row {
    const char* what;
    HostRequest request;
    std::string expected;
  };
  auto request = [&](std::optional<std::string> raw_path, std::optional<std::string> options = std::nullopt,
                     std::string body = "new", const char* type = "application/octet-stream") {
    HostRequest r = write_request(std::nullopt, std::move(body), std::move(options), type);
    if (raw_path) r.headers["path"] = *raw_path;
    return r;
  };
  std::vector<Row> rows;
  rows.push_back({"no path header", request(std::nullopt), error_text("missing file path")});
  rows.push_back({"not UTF-8", request(encoded(dir.string()) + "/%FF.pdf"), error_text("path is not a valid UTF-8")});
  rows.push_back({"a parent part", request(encoded(dir.string() + "/sub/../chosen.pdf")),
                  error_text("path not allowed: cannot traverse directory, rewrite the path without the use of `../`")});
  rows.push_back({"a parent part comes before bad options", request(encoded(dir.string() + "/../x"), "{"),
                  error_text("path not allowed: cannot traverse directory, rewrite the path without the use of `../`")});
  rows.push_back({"options cut short", request(encoded(chosen), "{"),
                  error_text("invalid write file options {: parse error at line 1, column 2: syntax error while "
                             "parsing object key - unexpected end of input; expected string literal")});
  rows.push_back({"options trimmed in the text", request(encoded(chosen), "  [1] "),
                  error_text("invalid write file options [1]: write options must be an object")});
  rows.push_back({"an option of the wrong type", request(encoded(chosen), "{\"append\": 1}"),
                  error_text("invalid write file options {\"append\": 1}: `append` must be true or false")});
  rows.push_back({"an option twice", request(encoded(chosen), "{\"append\": true, \"append\": false}"),
                  error_text("invalid write file options {\"append\": true, \"append\": false}: duplicate field "
                             "`append`")});
  rows.push_back({"an unknown base folder", request("x.pdf", "{\"baseDir\": \"Nowhere\"}"),
                  error_text("invalid write file options {\"baseDir\": \"Nowhere\"}: `baseDir` must name a known "
                             "base folder")});
  rows.push_back({"a web address", request(encoded("http://localhost" + chosen)), error_text("URL is not a valid path")});
  rows.push_back({"a file URL of another host", request(encoded("file://server" + chosen)),
                  error_text("URL is not a valid path")});
  rows.push_back({"a URL may climb; its target is still checked", request(encoded("file://" + dir.string() + "/../x")),
                  error_text("forbidden path: " + dir.parent_path().string() + "/x")});
  rows.push_back({"a one-letter scheme is a plain path", request("C:/chosen.pdf"),
                  error_text("forbidden path: C:/chosen.pdf")});
  rows.push_back({"a sibling", request(encoded(dir.string() + "/other.pdf")),
                  error_text("forbidden path: " + dir.string() + "/other.pdf")});
  rows.push_back({"a JSON object body", request(encoded(chosen), std::nullopt, "{\"data\": [1]}", "application/json"),
                  error_text("unexpected invoke body")});
  rows.push_back({"a value past a byte", request(encoded(chosen), std::nullopt, "[1, 256]", "application/json"),
                  error_text("unexpected invoke body")});
  rows.push_back({"a text in the array", request(encoded(chosen), std::nullopt, "[\"a\"]", "application/json"),
                  error_text("unexpected invoke body")});
  for (Row& row : rows) {
    EXPECT_EQ(outcome(write_file(state, std::move(row.request))), row.expected) << row.what;
  }
  EXPECT_EQ(read_all(chosen), "old");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"chosen.pdf", "sub"}));
}

TEST_F(FileService, OpenFailuresNameThePathAndTheSystemsText) {
  fs::create_directory(dir / "folder");
  const std::string folder = choose("folder");
  const std::string orphan = choose("gone/new.pdf");
  EXPECT_EQ(write(folder, "x"),
            error_text("failed to open file at path: " + folder + " with error: Is a directory (os error 21)"));
  EXPECT_EQ(write(orphan, "x"), error_text("failed to open file at path: " + orphan +
                                           " with error: No such file or directory (os error 2)"));
  const std::string absent = choose("absent.pdf");
  EXPECT_EQ(write(absent, "x", "{\"create\": false}"),
            error_text("failed to open file at path: " + absent + " with error: No such file or directory (os error 2)"));
  EXPECT_EQ(write(folder, "x", "{\"append\": true}"),
            error_text("failed to open file at path: " + folder + " with error: Is a directory (os error 21)"));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder"}));
}

TEST_F(FileService, WritesTheBodyWhole) {
  const std::string chosen = choose("chosen.pdf");
  struct Row {
    const char* what;
    std::optional<std::string> options;
    std::string body;
    const char* type;
    std::string expected;
  };
  std::string large(3 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  const std::vector<Row> rows = {
      {"no options", std::nullopt, "%PDF-1.7 one", "application/octet-stream", "%PDF-1.7 one"},
      {"undefined", "undefined", "two", "application/octet-stream", "two"},
      {"null", "null", "three", "application/octet-stream", "three"},
      {"empty", "", "four", "application/octet-stream", "four"},
      {"white space", " \t\n", "five", "application/octet-stream", "five"},
      {"an empty object", "{}", "six", "application/octet-stream", "six"},
      {"bytes that look like JSON", std::nullopt, "[1,2]", "application/octet-stream", "[1,2]"},
      {"a JSON array of byte values", std::nullopt, "[104, 105, 0, 255]", "application/json; charset=utf-8",
       std::string("hi\0\xff", 4)},
      {"append", "{\"append\": true}", " more", "application/octet-stream", std::string("hi\0\xff more", 9)},
      {"large", std::nullopt, large, "application/octet-stream", large},
      {"empty body", std::nullopt, "", "application/octet-stream", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(write(chosen, row.body, row.options, row.type), "ok null") << row.what;
    EXPECT_EQ(read_all(chosen), row.expected) << row.what;
  }
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"chosen.pdf"}));
}

TEST_F(FileService, PathFormsThatReachTheChosenFile) {
  const std::string chosen = choose("Zustimmung \xC3\xA4 \xE6\x89\xBF\xE8\xAA\x8D.pdf");
  EXPECT_EQ(write(chosen, "plain"), "ok null");
  EXPECT_EQ(read_all(chosen), "plain");
  EXPECT_EQ(write("file://" + chosen, "url"), "ok null");
  EXPECT_EQ(read_all(chosen), "url");
  EXPECT_EQ(write("file://localhost" + chosen, "host"), "ok null");
  EXPECT_EQ(read_all(chosen), "host");
  EXPECT_EQ(write(dir.string() + "/./" + fs::path(chosen).filename().string(), "dot"), "ok null");
  EXPECT_EQ(read_all(chosen), "dot");
  // A file URL's own escapes are decoded after the header's.
  HostRequest r = write_request(std::nullopt, "escaped");
  r.headers["path"] = encoded("file://" + encoded(chosen));
  EXPECT_EQ(outcome(write_file(state, std::move(r))), "ok null");
  EXPECT_EQ(read_all(chosen), "escaped");
}

TEST_F(FileService, OnlyTheChosenFileIsWritable) {
  const std::string chosen = choose("chosen.pdf");
  put(dir / "sibling.pdf", "sibling");
  fs::create_directory(dir / "in");
  fs::create_directory(dir / "out");
  put(dir / "out" / "victim.pdf", "victim");
  fs::create_symlink(dir / "out" / "victim.pdf", dir / "in" / "link.pdf");
  finish_save(*state.allowed, (dir / "in").string() + "/chosen.pdf");
  const std::vector<std::string> refused = {
      dir.string() + "/chosen.pd",  dir.string() + "/chosen.pdf.bak", dir.string() + "/sibling.pdf",
      dir.string(),                 dir.string() + "/",               (dir / "in" / "link.pdf").string(),
      dir.string() + "/*.pdf",
  };
  for (const std::string& path : refused) {
    EXPECT_EQ(write(path, "x"), error_text("forbidden path: " + path)) << path;
  }
  EXPECT_EQ(read_all(dir / "sibling.pdf"), "sibling");
  EXPECT_EQ(read_all(dir / "out" / "victim.pdf"), "victim");
  EXPECT_FALSE(fs::exists(chosen));

  // A later run starts with an empty list, though the file is there now.
  EXPECT_EQ(write(chosen, "first run"), "ok null");
  FileServiceState next_run;
  next_run.allowed = std::make_shared<WriteAllowList>();
  EXPECT_EQ(outcome(write_file(next_run, write_request(chosen, "second run"))),
            error_text("forbidden path: " + chosen));
  EXPECT_EQ(read_all(chosen), "first run");
}

TEST_F(FileService, AChosenLinkReplacesTheFileItPointsToAndStays) {
  fs::create_directory(dir / "real");
  put(dir / "real" / "target.pdf", "old");
  ::chmod((dir / "real" / "target.pdf").c_str(), 0640);
  fs::create_symlink("real/target.pdf", dir / "link.pdf");
  const std::string link = choose("link.pdf");
  EXPECT_EQ(state.allowed->size(), 2u);
  EXPECT_EQ(write(link, "new"), "ok null");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_all(dir / "real" / "target.pdf"), "new");
  struct stat st;
  ASSERT_EQ(::stat((dir / "real" / "target.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"target.pdf"});
}

TEST_F(FileService, ANewFileGetsTheDefaultBitsLessTheMask) {
  const mode_t mask = ::umask(022);
  const std::string chosen = choose("new.pdf");
  EXPECT_EQ(write(chosen, "x"), "ok null");
  const std::string given = choose("given.pdf");
  EXPECT_EQ(write(given, "x", "{\"mode\": 384}"), "ok null");
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(given.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Runs `act` in a child process, for what must not touch the test's own process (a file-size
// limit, another user); returns the text that `act` gave back.
std::string in_child(const std::function<std::string()>& act) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string text = act();
    write_fully(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return out;
}

// The write under a file-size limit that stops it part-way. The signal is ignored as the host's
// process start ignores it (checked with the process start and in the real host).
std::string write_with_size_limit(FileServiceState& state, HostRequest request, rlim_t limit) {
  return in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    Answer a = write_file(state, std::move(request));
    return std::string(a.ok ? "ok " : "error ") + a.json;
  });
}

TEST_F(FileService, AWriteStoppedPartWayLeavesTheOldContentAndNoStrayFile) {
  const std::string chosen = choose("chosen.pdf");
  put(chosen, "the document as opened");
  EXPECT_EQ(write_with_size_limit(state, write_request(chosen, std::string(64 << 10, 'x')), 16 << 10),
            error_text("failed to write bytes to file at path: " + chosen + " with error: File too large (os error 27)"));
  EXPECT_EQ(read_all(chosen), "the document as opened");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"chosen.pdf"});

  // An append writes in place, so what fitted stays.
  EXPECT_EQ(write_with_size_limit(state, write_request(chosen, std::string(64 << 10, 'x'), "{\"append\": true}"),
                                  16 << 10),
            error_text("failed to write bytes to file at path: " + chosen + " with error: File too large (os error 27)"));
  EXPECT_EQ(fs::file_size(chosen), 16u << 10);
}

TEST_F(FileService, TwoWritesOfOneFileAtOnceLeaveOneBodyWhole) {
  const std::string chosen = choose("chosen.pdf");
  put(chosen, "old");
  const std::string a(4 << 20, 'a');
  const std::string b(4 << 20, 'b');
  std::string answer_a, answer_b;
  std::thread first([&] { answer_a = write(chosen, a); });
  std::thread second([&] { answer_b = write(chosen, b); });
  first.join();
  second.join();
  EXPECT_EQ(answer_a, "ok null");
  EXPECT_EQ(answer_b, "ok null");
  const std::string now = read_all(chosen);
  EXPECT_TRUE(now == a || now == b);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"chosen.pdf"});
}

// Who writes in the cases that need a user without privileges. As root: `nobody` with one more
// group of its own, beside files of other users and groups that the test makes. As any other
// user: that user, with a second group when it has one; cases that need more are not run.
struct Writer {
  uid_t uid;
  gid_t gid;
  std::optional<gid_t> second_group;
  bool root;  // the test can give files to other users and groups
};

constexpr gid_t kSecondGroup = 4242;
constexpr gid_t kOtherGroup = 4343;
constexpr uid_t kOtherUser = 4444;

Writer unprivileged_writer() {
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    return {nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534, kSecondGroup, true};
  }
  Writer w{::geteuid(), ::getegid(), std::nullopt, false};
  int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] != w.gid) w.second_group = groups[static_cast<std::size_t>(i)];
  }
  return w;
}

// In a child process: turns it into the writer (nothing to do when the test runs as it).
bool become(const Writer& w) {
  if (!w.root) return true;
  const gid_t groups[] = {*w.second_group};
  return ::setgroups(1, groups) == 0 && ::setgid(w.gid) == 0 && ::setuid(w.uid) == 0;
}

TEST_F(FileService, ASaveReplacesTheFileWhereANewOneCanTakeItsPlaceAndWritesInPlaceWhereNot) {
  const Writer w = unprivileged_writer();
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // the writer passes through the test's folder
  if (!w.root) {
    const fs::path probe = dir / "probe";
    fs::create_directory(probe);
    ::chmod(probe.c_str(), 0555);
    const bool writes_anyway = ::access(probe.c_str(), W_OK) == 0;
    ::chmod(probe.c_str(), 0755);
    fs::remove(probe);
    if (writes_anyway) GTEST_SKIP() << "this user writes into folders without write permission; run as root";
  }
  enum class Owner { Writer, Other };
  enum class Group { Writers, Second, Other };
  struct Case {
    const char* what;
    bool folder_writable;
    Owner owner;
    Group group;
    mode_t bits;
    bool second_name;
    bool replaced;  // a new file took the target's place; else the target was written in place
  };
  const std::vector<Case> cases = {
      {"the writer's file in a folder it can write", true, Owner::Writer, Group::Writers, 0641, false, true},
      {"a folder the writer cannot write", false, Owner::Writer, Group::Writers, 0640, false, false},
      {"a file with a second name", true, Owner::Writer, Group::Writers, 0644, true, false},
      {"another of the writer's groups", true, Owner::Writer, Group::Second, 0660, false, true},
      {"set-group-id in another of the writer's groups", true, Owner::Writer, Group::Second, 02660, false, true},
      {"a group the writer is not in", true, Owner::Writer, Group::Other, 0666, false, false},
      {"another user's file that the writer may write", true, Owner::Other, Group::Writers, 0666, false, false},
  };
  std::string not_run;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if ((c.group == Group::Second && !w.second_group) || ((c.group == Group::Other || c.owner == Owner::Other) && !w.root)) {
      not_run += std::string(not_run.empty() ? "" : "; ") + c.what;
      continue;
    }
    const fs::path folder = dir / std::to_string(i);
    fs::create_directory(folder);
    const std::string file = choose(std::to_string(i) + "/f.pdf");
    put(file, "old");
    const uid_t uid = c.owner == Owner::Writer ? w.uid : kOtherUser;
    const gid_t gid = c.group == Group::Writers ? w.gid : c.group == Group::Second ? *w.second_group : kOtherGroup;
    // The bits after the owner, since a change of owner clears set-id bits.
    ASSERT_EQ(::chown(file.c_str(), uid, gid), 0) << c.what;
    ASSERT_EQ(::chmod(file.c_str(), c.bits), 0) << c.what;
    if (c.second_name) fs::create_hard_link(file, folder / "g.pdf");
    ASSERT_EQ(::chown(folder.c_str(), w.uid, w.gid), 0) << c.what;
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_writable ? 0755 : 0555), 0) << c.what;
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::vector<std::string> names = names_in(folder);

    EXPECT_EQ(in_child([&] { return become(w) ? write(file, "new") : "could not become the writer"; }), "ok null")
        << c.what;
    EXPECT_EQ(read_all(file), "new") << c.what;
    if (c.second_name) EXPECT_EQ(read_all(folder / "g.pdf"), "new") << c.what;
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << c.what;
    EXPECT_EQ(after.st_uid, uid) << c.what;
    EXPECT_EQ(after.st_gid, gid) << c.what;
    EXPECT_EQ(after.st_mode & 07777, c.bits) << c.what;
    EXPECT_EQ(names_in(folder), names) << c.what;
  }

  // No new file in a folder that the writer cannot write: the in-place open's own refusal.
  fs::create_directory(dir / "closed");
  ASSERT_EQ(::chown((dir / "closed").c_str(), w.uid, w.gid), 0);
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0555), 0);
  const std::string absent = choose("closed/new.pdf");
  EXPECT_EQ(in_child([&] { return become(w) ? write(absent, "new") : "could not become the writer"; }),
            error_text("failed to open file at path: " + absent + " with error: Permission denied (os error 13)"));
  EXPECT_TRUE(names_in(dir / "closed").empty());

  if (!not_run.empty()) GTEST_SKIP() << "not run without root or a second group: " << not_run;
}

// A disk that fails the way the case asks, the rest left to the system.
class FaultyDisk : public Disk {
 public:
  bool writes_take_nothing = false;
  int file_flush_error = 0;
  int folder_flush_error = 0;

  ssize_t write(int fd, const void* data, std::size_t size) const override {
    if (!writes_take_nothing) return Disk::write(fd, data, size);
    // A writer that kept asking would end here instead of looping for ever.
    if (++empty_writes_ > 1000) {
      errno = ENOSPC;
      return -1;
    }
    return 0;
  }
  int sync(int fd) const override {
    struct stat st;
    int error = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? folder_flush_error : file_flush_error;
    if (!error) return Disk::sync(fd);
    errno = error;
    return -1;
  }

 private:
  mutable int empty_writes_ = 0;
};

TEST_F(FileService, AFailingDiskIsAnsweredWithWhatBecameOfTheFile) {
  const std::string chosen = choose("chosen.pdf");
  struct Row {
    const char* what;
    std::function<void(FaultyDisk&)> fault;
    std::optional<std::string> options;
    std::string answer;
    std::string content;
  };
  const std::vector<Row> rows = {
      {"a write that takes nothing", [](FaultyDisk& d) { d.writes_take_nothing = true; }, std::nullopt,
       error_text("failed to write bytes to file at path: " + chosen +
                  " with error: the system took no more bytes (write returned 0)"),
       "old"},
      {"an append that takes nothing", [](FaultyDisk& d) { d.writes_take_nothing = true; }, "{\"append\": true}",
       error_text("failed to write bytes to file at path: " + chosen +
                  " with error: the system took no more bytes (write returned 0)"),
       "old"},
      {"the new file's flush fails", [](FaultyDisk& d) { d.file_flush_error = EIO; }, std::nullopt,
       error_text("failed to write bytes to file at path: " + chosen + " with error: Input/output error (os error 5)"),
       "old"},
      {"the folder's flush fails after the rename", [](FaultyDisk& d) { d.folder_flush_error = EIO; }, std::nullopt,
       error_text("wrote file at path: " + chosen +
                  ", but flushing its folder failed with error: Input/output error (os error 5)"),
       "new"},
      {"a folder that its file system cannot flush", [](FaultyDisk& d) { d.folder_flush_error = EINVAL; },
       std::nullopt, "ok null", "new"},
  };
  for (const Row& row : rows) {
    put(chosen, "old");
    FaultyDisk disk;
    row.fault(disk);
    state.disk = &disk;
    EXPECT_EQ(write(chosen, "new", row.options), row.answer) << row.what;
    EXPECT_EQ(read_all(chosen), row.content) << row.what;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"chosen.pdf"}) << row.what;
  }

  FaultyDisk disk;
  disk.writes_take_nothing = true;
  state.disk = &disk;
  Answer opened = open_file(state, write_request(chosen, ""));
  ASSERT_TRUE(opened.ok) << opened.json;
  HostRequest w = write_request(std::nullopt, "abc");
  w.headers["rid"] = opened.json;
  EXPECT_EQ(outcome(write_handle(state, std::move(w))),
            error_text("failed to write bytes to file with error: the system took no more bytes (write returned 0)"));
}

TEST_F(FileService, ThePageHoldsBoundedHandlesSoThatASaveAlwaysHasDescriptors) {
  const std::string chosen = choose("chosen.pdf");
  // With the usual limit of open descriptors, a page that opens handles and never releases them.
  const std::string summary = in_child([&] {
    rlimit rl{1024, 1024};
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return std::string("no limit");
    std::map<std::string, int> answers;
    std::string last_handle;
    for (int i = 0; i < 1100; ++i) {
      Answer a = open_file(state, write_request(chosen, ""));
      if (a.ok) last_handle = a.json;
      ++answers[a.ok ? "ok" : outcome(a)];
    }
    std::string out;
    for (const auto& [text, count] : answers) out += std::to_string(count) + " x " + text + "\n";
    out += "save: " + write(chosen, "saved");
    out += ", refused open: " + std::string(open_file(state, write_request(chosen, "")).ok ? "ok" : "refused");
    out += ", " + read_all(chosen) + "\n";
    state.open_files.close(static_cast<std::uint32_t>(std::stoul(last_handle)));
    out += "after a release: " + std::string(open_file(state, write_request(chosen, "")).ok ? "ok" : "refused");
    return out;
  });
  EXPECT_EQ(summary, "1036 x " +
                         error_text("too many open file handles: at most 64 at once; close one with "
                                    "plugin:resources|close first") +
                         "\n64 x ok\nsave: ok null, refused open: refused, saved\nafter a release: ok");
}

TEST_F(FileService, HandlesPassTheSameChecksAndWriteInPlace) {
  const std::string chosen = choose("chosen.pdf");
  HostRequest open = write_request(chosen, "");
  Answer opened = open_file(state, open);
  ASSERT_TRUE(opened.ok) << opened.json;
  HostRequest w = write_request(std::nullopt, "abc");
  w.headers["rid"] = opened.json;
  EXPECT_EQ(outcome(write_handle(state, std::move(w))), "ok 3");
  EXPECT_EQ(read_all(chosen), "abc");
  EXPECT_TRUE(state.open_files.close(static_cast<std::uint32_t>(std::stoul(opened.json))));
  EXPECT_TRUE(state.open_files.empty());

  HostRequest stale = write_request(std::nullopt, "abc");
  stale.headers["rid"] = opened.json;
  EXPECT_EQ(outcome(write_handle(state, std::move(stale))), error_text("bad resource id"));
  EXPECT_EQ(outcome(open_file(state, write_request(dir.string() + "/other.pdf", ""))),
            error_text("forbidden path: " + dir.string() + "/other.pdf"));
  EXPECT_EQ(outcome(open_file(state, write_request(dir.string() + "/a/../chosen.pdf", ""))),
            error_text("path not allowed: cannot traverse directory, rewrite the path without the use of `../`"));
}

TEST(ResolvePath, LinksDotsAndFilesNotYetThere) {
  GCharPtr made(g_dir_make_tmp("marquill-resolve-XXXXXX", nullptr));
  const fs::path dir = fs::canonical(made.get());
  fs::create_directory(dir / "a");
  fs::create_symlink("a", dir / "to-a");
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  put(dir / "file", "");
  const std::string d = dir.string();
  EXPECT_EQ(resolve_path(d + "/to-a/new.pdf"), d + "/a/new.pdf");
  EXPECT_EQ(resolve_path(d + "/to-a/../a/./x"), d + "/a/x");
  EXPECT_EQ(resolve_path(d + "/missing/deeper/x.pdf"), d + "/missing/deeper/x.pdf");
  EXPECT_EQ(resolve_path(d + "/loop1"), std::nullopt);
  EXPECT_EQ(resolve_path(d + "/file/x"), std::nullopt);
  // Forty links in a row resolve, the forty-first does not.
  for (int i = 1; i <= 41; ++i) fs::create_symlink(i == 1 ? "a" : "l" + std::to_string(i - 1), dir / ("l" + std::to_string(i)));
  EXPECT_EQ(resolve_path(d + "/l40"), d + "/a");
  EXPECT_EQ(resolve_path(d + "/l41"), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace marquill
