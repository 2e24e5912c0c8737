#include <gtest/gtest.h>
#include <sys/resource.h>

int main(int argc, char** argv) {
  // Death tests end in aborts: no core files.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  ::testing::InitGoogleTest(&argc, argv);
  // Each death test runs in a fresh process on its main thread, as the host does.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
