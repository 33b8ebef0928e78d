// A second program that holds a table from another process until its standard input closes.
//   tableguard_lockholder <folder> <table>: the engine's persistent exclusive lock.
//   tableguard_lockholder --write <table file> [<statement>]: a plain SQLite connection in a write
//     transaction (BEGIN EXCLUSIVE) that has run the statement (an insert, not committed yet); a
//     line on standard input commits it ("committed", or "failed <message>").
#include <dbe/Dbe.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {
int holdWriteTransaction(const char* path, const char* statement) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::printf("failed %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        (statement && sqlite3_exec(db, statement, nullptr, nullptr, nullptr) != SQLITE_OK)) {
        std::printf("failed %s\n", sqlite3_errmsg(db));
        return 1;
    }
    std::printf("writing\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::printf("failed %s\n", sqlite3_errmsg(db));
    else
        std::printf("committed\n");
    std::fflush(stdout);
    sqlite3_close(db);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    if (std::strcmp(argv[1], "--write") == 0)
        return holdWriteTransaction(argv[2], argc > 3 ? argv[3] : nullptr);
    try {
        dbe::session().AcqPersistTableLock(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::printf("failed %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
