#pragma once
// Outside libraries (the plate driver, the table utility), loaded by absolute path only:
// dlopen(RTLD_NOW | RTLD_LOCAL) of the given file, never a bare name through the search
// path, so a library of the same name elsewhere on the system is never picked up.
#include <QString>

namespace orvo::base {

class SharedLibrary {
public:
    SharedLibrary() = default;
    explicit SharedLibrary(const QString& absPath) { load(absPath); }
    // Unloads unless release() was called.
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;

    // Loads the library (unloading the one held before). False with errorString() when
    // the path is not absolute, the file does not exist, or the loader refuses it.
    bool load(const QString& absPath);
    // The address of an exported symbol, or nullptr with errorString() naming the symbol
    // and the library.
    void* symbol(const char* name);
    // symbol() cast to a function pointer type: auto f = lib.function<int(*)(int)>("f");
    template <class F> F function(const char* name) { return reinterpret_cast<F>(symbol(name)); }
    // The last error; empty after a success.
    QString errorString() const { return error_; }
    void unload();
    // Keeps the library loaded for the rest of the process (the destructor leaves it).
    void release();
    bool isLoaded() const { return handle_ != nullptr; }
    QString fileName() const { return path_; }

private:
    void* handle_ = nullptr;
    QString path_;
    QString error_;
    bool released_ = false;
};

// The absolute path of a library file in the program folder (AppDir()), found whatever
// the case of its name; a name with a folder part ('/', '\', "..") is refused (empty
// result), so settings cannot point the loader elsewhere.
QString libraryPathInAppDir(const QString& file);

} // namespace orvo::base
