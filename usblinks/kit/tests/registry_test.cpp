// Registry backends: the in-memory tree and the directory tree.
#include "usbkit/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace usbkit::registry;

namespace {

std::vector<std::string> names(const char* path, std::uint32_t buffer = 200) {
    Key key = nullptr;
    std::vector<std::string> out;
    if (open_key(path, &key) != kSuccess) return {"<no key>"};
    std::uint32_t count = 0;
    EXPECT_EQ(subkey_count(key, &count), kSuccess);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::vector<char> name(buffer);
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
    EXPECT_EQ(names("\\Drivers\\USB\\LoadClients"),
              (std::vector<std::string>{"1204_1", "4660_10", "4660_2"}));
    EXPECT_EQ(names("\\Drivers\\USB\\Missing"), std::vector<std::string>{"<no key>"});
}

TEST(KitRegistry, NamesLongerThanTheBufferAreReportedNotCut) {
    use_memory();
    memory_clear();
    memory_add_key("\\K\\" + std::string(250, 'x'));
    memory_add_key("\\K\\short");
    EXPECT_EQ(names("\\K", 200), (std::vector<std::string>{"short", "<234>"}));
}

TEST(KitRegistry, DirectoryTreeUnderTheRoot) {
    char root[] = "/tmp/rfmeas_reg_XXXXXX";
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

}  // namespace
