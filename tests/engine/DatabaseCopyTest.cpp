// Whether a database file holds the same pages as a copy of it: what a restore's recovery reads
// to tell a file restored from one as it was before. A file whose commit shrank it and was killed
// before the truncation holds pages past its database; they are not part of it.

#include "engine/DatabaseCopy.h"

#include "support/EnginePractice.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

// Writes bytes at offset of file, the rest of it kept.
void overwrite(const fs::path &file, std::uintmax_t offset, const std::string &bytes)
{
    std::string content = readFileBytes(file);
    content.resize(std::max<std::size_t>(content.size(), std::size_t(offset) + bytes.size()));
    content.replace(std::size_t(offset), bytes.size(), bytes);
    writeFileBytes(file, content);
}

TEST(DatabaseCopy, SamePagesComparesTheDatabaseImageOnly)
{
    struct Case
    {
        const char *name;
        void (*change)(const fs::path &copy);
        bool same;
    };
    // clang-format off
    const std::vector<Case> cases {
        {"AWholeCopy",            [](const fs::path &) {},                                  true },
        {"PagesPastTheImage",     [](const fs::path &c) {
                                      overwrite(c, fs::file_size(c), std::string(8192, 'x'));
                                  },                                                        true },
        {"ARecordChanged",        [](const fs::path &c) {
                                      EnginePractice::execAt(c, "UPDATE T SET v = 'autre' WHERE rowid = 7");
                                  },                                                        false},
        // With its version-valid-for number off, the header's page count is not to be
        // trusted: the whole file is the database, pages past the count included.
        {"PastAnInvalidCount",    [](const fs::path &c) {
                                      overwrite(c, 92, std::string(4, '\x7f'));
                                      overwrite(c, fs::file_size(c), std::string(8192, 'x'));
                                  },                                                        false},
        {"ATruncatedCopy",        [](const fs::path &c) {
                                      fs::resize_file(c, fs::file_size(c) - 4096);
                                  },                                                        false},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
        EnginePractice::createDatabase(file,
            "CREATE TABLE T (v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
            "FROM n WHERE i < 500) INSERT INTO T SELECT printf('%.100c', 'v') FROM n;");
        engine::copyDatabaseFile(file, copy, "C:\\T.mdb");
        c.change(copy);
        EXPECT_EQ(engine::sameDatabasePages(file, copy), c.same);
        EXPECT_EQ(engine::sameDatabasePages(copy, file), c.same);
    }
}

} // namespace
} // namespace purgeval::test
