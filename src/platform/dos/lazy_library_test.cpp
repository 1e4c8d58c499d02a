#include "platform/dos/lazy_library.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// zlib stands in for a library mapped on first use: Debian always has it, and this test program
// does not link it.
LazyLibrary& Zlib() {
  static LazyLibrary library("libz.so.1", "zlib1g");
  return library;
}

// A forwarding definition, as a library's home writes them (under its own name here, since the
// test must not define zlib's).
unsigned long Crc32(unsigned long crc, const unsigned char* bytes, unsigned length) {
  return Zlib().Call<Crc32>("crc32", crc, bytes, length);
}

TEST(LazyLibraryTest, AForwardedCallReachesTheLibraryWithItsArgumentsAndAnswer) {
  ASSERT_TRUE(Zlib().Load().ok());
  const std::string check = "123456789";
  // Called from several threads at once, as the first calls of a command's threads may be.
  std::vector<unsigned long> got(4);
  std::vector<std::thread> threads;
  for (unsigned long& g : got) {
    threads.emplace_back(
        [&g, &check] { g = Crc32(0, reinterpret_cast<const unsigned char*>(check.data()), 9); });
  }
  for (std::thread& t : threads) t.join();
  for (unsigned long g : got) EXPECT_EQ(g, 0xCBF43926ul);  // CRC-32's check value
}

TEST(LazyLibraryTest, AMissingLibraryIsOneFailureNamingItsPackageEveryTime) {
  LazyLibrary missing("libquillbinder-missing.so.7", "libquillbinder-missing7");
  const std::string said =
      "needs the Debian package libquillbinder-missing7 (libquillbinder-missing.so.7 cannot be "
      "loaded: cannot open shared object file: No such file or directory)";
  for (int i = 0; i < 2; ++i) {
    Status s = missing.Load();
    EXPECT_EQ(s.code(), Status::Code::kNotSupported);
    EXPECT_EQ(s.message(), said);
  }
  try {
    missing.Find("anything");
    ADD_FAILURE() << "a function of a missing library was found";
  } catch (const LazyLibrary::Missing& e) {
    EXPECT_EQ(e.what(), said);
  }
}

TEST(LazyLibraryTest, AFunctionTheLibraryLacksIsNamedWithThePackage) {
  try {
    Zlib().Find("quillbinder_no_such_function");
    ADD_FAILURE() << "a function zlib lacks was found";
  } catch (const LazyLibrary::Missing& e) {
    EXPECT_EQ(std::string(e.what()),
              "needs a newer Debian package zlib1g (libz.so.1 lacks "
              "quillbinder_no_such_function)");
  }
}

}  // namespace
}  // namespace platform
