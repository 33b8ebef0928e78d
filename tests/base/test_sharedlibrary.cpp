// Outside libraries: loading by absolute path, symbols, and clear errors.
#include <orvo/base/SharedLibrary.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvo::base;

namespace {
// The test library is expected next to the test executable, under an absolute path.
QString testLibrary() { return QCoreApplication::applicationDirPath() + QStringLiteral("/orvo_base_testlib.so"); }
} // namespace

TEST(SharedLibrary, LoadsByAbsolutePathAndFindsSymbols) {
    SharedLibrary lib;
    ASSERT_TRUE(lib.load(testLibrary())) << lib.errorString().toStdString();
    EXPECT_TRUE(lib.isLoaded());
    EXPECT_TRUE(lib.errorString().isEmpty());
    // function casts the looked-up symbol to the given function type, so 40 and 2 give 42.
    auto add = lib.function<int (*)(int, int)>("orvo_test_add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    auto* value = static_cast<int*>(lib.symbol("orvo_test_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 1234);

    // A failed lookup sets an error naming both the symbol and the library file and keeps the
    // library loaded. The next successful lookup clears the error.
    EXPECT_EQ(lib.symbol("TUInit"), nullptr);
    EXPECT_TRUE(lib.errorString().contains("TUInit"));
    EXPECT_TRUE(lib.errorString().contains("orvo_base_testlib.so"));
    EXPECT_TRUE(lib.isLoaded()) << "a missing symbol does not unload";
    EXPECT_NE(lib.symbol("orvo_test_add"), nullptr);
    EXPECT_TRUE(lib.errorString().isEmpty());

    lib.unload();
    EXPECT_FALSE(lib.isLoaded());
    // After unload every lookup gives nullptr.
    EXPECT_EQ(lib.symbol("orvo_test_add"), nullptr);
}

TEST(SharedLibrary, RefusesWhatIsNotALibraryFileGivenByAbsolutePath) {
    QTemporaryDir dir;
    const QString text = dir.filePath("DLLVexor.so");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
    }
    struct Case { QString path; QString inError; };
    // Each load must fail with an error holding the given text, case ignored. Relative or empty
    // names are refused before any search, and a folder counts as not found.
    const Case cases[] = {
        {dir.filePath("TUTIL32.so"), "TUTIL32.so"}, // missing file
        {text, "DLLVexor.so"},                      // not a library
        {"libc.so.6", "not absolute"},              // a bare name is never searched for
        {"orvo_base_testlib.so", "not absolute"},
        {"", "not absolute"},
        {dir.path(), "not found"},                  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        SharedLibrary lib;
        EXPECT_FALSE(lib.load(c.path));
        EXPECT_FALSE(lib.isLoaded());
        EXPECT_TRUE(lib.errorString().contains(c.inError, Qt::CaseInsensitive)) << lib.errorString().toStdString();
        EXPECT_EQ(lib.symbol("orvo_test_add"), nullptr);
    }
}

TEST(SharedLibrary, PathInAppDirFindsAnyCaseAndRefusesFolders) {
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("DLLVexor.so"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray old = qgetenv("ORVO_APPDIR");
    qputenv("ORVO_APPDIR", dir.path().toUtf8());
    // The name is matched against the files in ORVO_APPDIR ignoring case, and the real spelling is
    // returned. An absent name is simply joined to the folder.
    EXPECT_EQ(libraryPathInAppDir("dllvexor.SO"), dir.filePath("DLLVexor.so"));
    EXPECT_EQ(libraryPathInAppDir("TUTIL32.so"), dir.filePath("TUTIL32.so")) << "absent: the name in AppDir";
    // Anything that is not a plain file name gives an empty path: a separator of either kind, a
    // parent step, an absolute path or nothing at all.
    for (const char* bad : {"../DLLVexor.so", "sub/DLLVexor.so", "/lib/libc.so.6", "..\\x.so", "..", ""})
        EXPECT_TRUE(libraryPathInAppDir(bad).isEmpty()) << bad;
    // Restores ORVO_APPDIR as it was, unset or not.
    if (old.isNull())
        qunsetenv("ORVO_APPDIR");
    else
        qputenv("ORVO_APPDIR", old);
}
