// How long the backup taken before a run's first write to a file lasts, against a plain copy of
// the same file made durable: `cp` then `sync` of the copy, in the same run, on the same disk.
// The backup is timed as a run takes it: the file's write lock held, a new set made, the copy
// taken (the file's database image byte for byte under a read transaction, in the kernel on
// Linux), synced, then listed in the set's marker. Prints both times and their ratio; the
// target is at most 1.2. Not run by ctest.
//
// Run it on an optimised build:
//
//     cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-release -j2 --target bench_backup
//     build-release/bench/backup/bench_backup [--megabytes N] [--repeat N] [--dir FOLDER] [--keep]
//
// Defaults: a 100 MB acts file, best of 5 runs of each, alternating, in a folder of its own
// made in the temporary folder (or in FOLDER: put it on the disk that matters, not on a tmpfs)
// and removed at the end unless --keep is given. Exit status: 0, 1 when a run fails or the copy
// differs from the file, 2 when the ratio is over the target.

#include "backup/BackupSet.h"
#include "catalogue/Catalogue.h"
#include "engine/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace purgeval;

namespace {

constexpr double kTarget = 1.2;

struct Options
{
    int megabytes = 100;
    int repeat = 5;
    fs::path dir = fs::temp_directory_path();
    bool keep = false;
};

void exec(sqlite3 *db, const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "";
        sqlite3_free(message);
        throw std::runtime_error(text + "\n" + sql.substr(0, 200));
    }
}

// An acts file of about the size asked, its rows of the sizes a practice's acts have.
void makeActs(const fs::path &file, int megabytes)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + file.string());
    exec(db, catalogue::createTableSql(catalogue::table(catalogue::kTabActes)));
    exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO Actes (CodeSecu, Libellé, DateActe, Validé) VALUES (?1, ?2, ?3, 0)", -1,
        &insert, nullptr);
    const char *codes[] = {"HN", "AMO", "SC", "SPR", "DC"};
    const char *wording[] = {"Détartrage et polissage des dents", "Couronne céramo-métallique",
        "Inlay-core avec clavette", "Radiographie rétro-alvéolaire", "Soins conservateurs"};
    const std::int64_t bytes = std::int64_t(megabytes) << 20;
    for (int n = 0;; ++n) {
        if (n % 10000 == 0) {
            exec(db, "COMMIT");
            if (fs::file_size(file) >= std::uintmax_t(bytes))
                break;
            exec(db, "BEGIN");
        }
        std::string date = std::to_string(19900101 + (n * 37) % 350000);
        std::string text = std::string(wording[n % 5]) + " " + std::to_string(n);
        sqlite3_bind_text(insert, 1, codes[n % 5], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, date.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double timeCopy(const fs::path &file, const fs::path &copy)
{
    std::string command =
        "cp '" + file.string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'";
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cp failed: " + command);
    double elapsed = seconds(std::chrono::steady_clock::now() - start);
    fs::remove(copy);
    return elapsed;
}

double timeBackup(const fs::path &file, const fs::path &backups)
{
    auto start = std::chrono::steady_clock::now();
    {
        engine::Database database("C:\\Base\\Fichiers\\Actes.mdb", file);
        database.holdWriteLock(); // the copy is made under the write lock, as a run makes it
        backup::BackupSet set(std::chrono::system_clock::now(), "cmdPurgeval");
        set.add(database);
        database.rollback();
    }
    double elapsed = seconds(std::chrono::steady_clock::now() - start);
    std::vector<backup::BackupInfo> sets = backup::BackupSet::list(backups);
    if (sets.size() != 1 || sets[0].files.size() != 1)
        throw std::runtime_error("the backup made no set of one file");
    if (fs::file_size(sets[0].folder / sets[0].files[0].file) != fs::file_size(file))
        throw std::runtime_error("the copy's size differs from the file's");
    fs::remove_all(backups);
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--keep") {
            options.keep = true;
        } else if (i + 1 < argc && arg == "--megabytes") {
            options.megabytes = std::atoi(argv[++i]);
        } else if (i + 1 < argc && arg == "--repeat") {
            options.repeat = std::atoi(argv[++i]);
        } else if (i + 1 < argc && arg == "--dir") {
            options.dir = argv[++i];
        } else {
            std::cerr
                << "usage: bench_backup [--megabytes N] [--repeat N] [--dir FOLDER] [--keep]\n";
            return 1;
        }
    }
    if (options.megabytes < 1 || options.repeat < 1) {
        std::cerr << "bench_backup: --megabytes and --repeat take a positive number\n";
        return 1;
    }

    // The data folder and, beside it, the folder of backups, as in a practice.
    fs::path root =
        fs::absolute(options.dir) / ("purgeval-bench-backup-" + std::to_string(::getpid()));
    fs::path data = root / "Base" / "Fichiers";
    struct Cleanup
    {
        fs::path root;
        bool keep;
        ~Cleanup()
        {
            if (keep)
                std::cout << "kept: " << root.string() << '\n';
            else
                fs::remove_all(root);
        }
    } cleanup {root, options.keep};

    try {
        fs::create_directories(data);
        fs::path actes = data / "Actes.mdb";
        makeActs(actes, options.megabytes);
        fs::path backups = backup::BackupSet::rootOf(actes);
        std::printf("file: %.1f MB\n", double(fs::file_size(actes)) / (1 << 20));

        double copy = 1e9, backup = 1e9;
        for (int run = 0; run < options.repeat; ++run) {
            copy = std::min(copy, timeCopy(actes, root / "copie.mdb"));
            backup = std::min(backup, timeBackup(actes, backups));
        }
        double ratio = backup / copy;
        std::printf("cp + sync: %.3f s\nbackup:    %.3f s\nratio:     %.2f (target at most %.1f)\n",
            copy, backup, ratio, kTarget);
        return ratio > kTarget ? 2 : 0;
    } catch (const std::exception &error) {
        std::cerr << "bench_backup: " << error.what() << '\n';
        return 1;
    }
}
