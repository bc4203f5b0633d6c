// Registry backends: the in-memory tree and the directory tree.
#include "usbkit/registry.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace usbkit::registry;

namespace {

// Checks the registry reader over its in-memory tree and over a directory tree. Most checks go
// through names(), which opens a key, lists its subkeys by index and confirms that the index just
// past the last one reports kNoMoreItems. Failures become text in the list, "<no key>" for an
// unopened key and the bracketed result code for an entry, so one vector comparison covers names,
// order and errors. The backend is process-wide state, so each test selects its own before
// reading.
std::vector<std::string> names(const char* path, std::uint32_t buffer = 200) {
    Key key = nullptr;
    std::vector<std::string> out;
    if (open_key(path, &key) != kSuccess) return {"<no key>"};
    std::uint32_t count = 0;
    EXPECT_EQ(subkey_count(key, &count), kSuccess);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::vector<char> name(buffer);
        // Holds the buffer's capacity on the way in and the name's length on the way out, so it is
        // set anew for each entry.
        std::uint32_t chars = buffer;
        const long rc = enum_subkey(key, i, name.data(), &chars);
        char code[16];
        std::snprintf(code, sizeof code, "<%ld>", rc);
        out.push_back(rc == kSuccess ? std::string(name.data(), chars) : std::string(code));
    }
    std::uint32_t chars = buffer;
    std::vector<char> name(buffer);
    EXPECT_EQ(enum_subkey(key, count, name.data(), &chars), kNoMoreItems);
    close_key(key);
    return out;
}

TEST(KitRegistry, MemoryTreeListsSubkeysInOrderWithoutRegardToCase) {
    use_memory();
    memory_clear();
    memory_add_key("\\Drivers\\USB\\LoadClients\\4660_2");
    memory_add_key("\\drivers\\usb\\loadclients\\4660_10");
    memory_add_key("\\Drivers\\USB\\LoadClients\\1204_1");
    // Order is by text, not by number: "4660_10" comes before "4660_2" because '1' sorts before
    // '2'. The path written in lower case landed under the same parent.
    EXPECT_EQ(names("\\Drivers\\USB\\LoadClients"),
              (std::vector<std::string>{"1204_1", "4660_10", "4660_2"}));
    EXPECT_EQ(names("\\Drivers\\USB\\Missing"), std::vector<std::string>{"<no key>"});
}

TEST(KitRegistry, NamesLongerThanTheBufferAreReportedNotCut) {
    use_memory();
    memory_clear();
    memory_add_key("\\K\\" + std::string(250, 'x'));
    memory_add_key("\\K\\short");
    // The 250-character name does not fit into 200, so its place holds the result code, and the
    // entry before it still lists normally.
    EXPECT_EQ(names("\\K", 200), (std::vector<std::string>{"short", "<234>"}));
}

TEST(KitRegistry, DirectoryTreeUnderTheRoot) {
    char root[] = "/tmp/rfmeas_reg_XXXXXX";
    // mkdtemp replaces the X's in place, so root must be a writable array and holds the real path
    // afterwards.
    ASSERT_NE(::mkdtemp(root), nullptr);
    const std::string base = std::string(root) + "/Drivers/USB/LoadClients";
    ASSERT_EQ(
        std::system(
            ("mkdir -p '" + base + "/4660_7' '" + base + "/4660_9' && touch '" + base + "/note'").c_str()),
        0);
    use_directory(root);
    EXPECT_EQ(directory_root(), root);
    EXPECT_EQ(names("\\Drivers\\USB\\LoadClients"), (std::vector<std::string>{"4660_7", "4660_9"}))
        << "files are not keys";
    EXPECT_EQ(names("\\Drivers\\..\\..\\etc"), std::vector<std::string>{"<no key>"})
        << "no way out of the root";
    use_directory("");
    EXPECT_EQ(std::system(("rm -rf '" + std::string(root) + "'").c_str()), 0);
}

// A readdir that fails the way a 32-bit build without large-file support
// fails on a file system with 64-bit directory positions: after `good`
// entries, null with EOVERFLOW.
int g_good_entries = 0;
::dirent* failing_reader(void* dir) {
    // Counts down per call: with 1, the first call reads an entry and the second fails.
    if (g_good_entries-- <= 0) {
        // readdir returns null both at the end and on error; errno is what tells them apart.
        errno = EOVERFLOW;
        return nullptr;
    }
    return ::readdir(static_cast<DIR*>(dir));
}

TEST(KitRegistry, UnreadableFolderIsAnErrorNotAnEmptyKey) {
    char root[] = "/tmp/rfmeas_reg_XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    const std::string base = std::string(root) + "/Drivers/USB/LoadClients";
    ASSERT_EQ(std::system(("mkdir -p '" + base + "/4660_7' '" + base + "/4660_9'").c_str()), 0);
    use_directory(root);
    // The folder yields four entries, "." and ".." plus the two keys, so even 3 fails before the
    // real end.
    for (int good : {0, 1, 3}) {
        g_good_entries = good;
        set_directory_reader(failing_reader);
        // Starts non-null, so the check below proves that a failed open clears the handle.
        Key key = reinterpret_cast<Key>(1);
        EXPECT_EQ(open_key("\\Drivers\\USB\\LoadClients", &key), kReadFault) << good << " entries read";
        EXPECT_EQ(key, nullptr);
        set_directory_reader(nullptr);
    }
    // The system's reader again: both keys are there.
    EXPECT_EQ(names("\\Drivers\\USB\\LoadClients"), (std::vector<std::string>{"4660_7", "4660_9"}));
    Key key = nullptr;
    EXPECT_EQ(open_key("\\Drivers\\USB\\Missing", &key), kFileNotFound);
    use_directory("");
    EXPECT_EQ(std::system(("rm -rf '" + std::string(root) + "'").c_str()), 0);
}

}  // namespace
