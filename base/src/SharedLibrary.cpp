/*
 * Owns a handle from the POSIX dynamic loader, as a move-only object. load opens a file given by
 * its absolute path, and symbol looks names up in it. The destructor, or a new load, closes the
 * handle unless release was called first. Each failing step stores a message in error_ and returns
 * false or null. libraryPathInAppDir accepts only a bare file name and resolves it in the
 * application folder.
 */
#include <orvo/base/SharedLibrary.h>

#include <orvo/common/Paths.h>

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <utility>

namespace orvo::base {

// After release the handle is never passed to dlclose by this object, so the library stays loaded.
SharedLibrary::~SharedLibrary() {
    if (!released_)
        unload();
}

// The moved-from object keeps a null handle and released_ false, so its destructor closes nothing.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)),
      released_(std::exchange(other.released_, false)) {}

// The current handle is closed first, unless released, so replacing a loaded library does not
// leave it open.
SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (!released_)
            unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        released_ = std::exchange(other.released_, false);
    }
    return *this;
}

bool SharedLibrary::load(const QString& absPath) {
    if (!released_)
        unload();
    handle_ = nullptr;
    released_ = false;
    // The path is recorded even when loading fails, so error messages and later symbol errors name
    // it.
    path_ = absPath;
    error_.clear();
    if (absPath.isEmpty() || !QDir::isAbsolutePath(absPath)) {
        error_ = QStringLiteral("Library path is not absolute: \"%1\"").arg(absPath);
        return false;
    }
    const QFileInfo info(absPath);
    if (!info.exists() || !info.isFile()) {
        error_ = QStringLiteral("Library not found: %1").arg(absPath);
        return false;
    }
    // Clears any earlier loader error, so the message read below belongs to this dlopen.
    dlerror();
    // An absolute path contains '/', so the loader takes the file itself and never searches.
    void* h = dlopen(QFile::encodeName(absPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        error_ = QStringLiteral("Cannot load library %1: %2").arg(absPath, e ? QString::fromLocal8Bit(e) : QString());
        return false;
    }
    handle_ = h;
    return true;
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) {
        error_ = QStringLiteral("Symbol %1: no library loaded").arg(QString::fromLatin1(name ? name : ""));
        return nullptr;
    }
    if (!name || !*name) {
        error_ = QStringLiteral("Empty symbol name in %1").arg(path_);
        return nullptr;
    }
    // A NULL from dlsym can be a real symbol value, so failure is judged by dlerror as well as by
    // the pointer.
    dlerror();
    void* p = dlsym(handle_, name);
    const char* e = dlerror();
    if (!p || e) {
        error_ = QStringLiteral("Symbol %1 not found in %2").arg(QString::fromLatin1(name), path_);
        return nullptr;
    }
    // A successful lookup clears any earlier message.
    error_.clear();
    return p;
}

void SharedLibrary::unload() {
    // released_ is left as it was; load and the destructor check it before calling here.
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void SharedLibrary::release() { released_ = true; }

QString libraryPathInAppDir(const QString& file) {
    // Names with a separator, and "." or "..", are refused, so the result can only be an entry of
    // the application folder itself.
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) ||
        file == QLatin1String(".") || file == QLatin1String(".."))
        return QString();
    return orvo::common::findFileNoCase(orvo::common::AppDir(), file);
}

} // namespace orvo::base
