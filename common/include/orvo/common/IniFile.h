#pragma once
// INI files with the semantics of the Windows profile functions: sections and keys
// compare case-insensitively, every write goes to disk at once and keeps every other
// line of the file (comments, order, unknown lines, line ends) untouched.
// Between beginUpdate and UpdateFile the writes stay in memory and UpdateFile saves them in one
// write (a temporary file renamed over the old one), for a caller storing many keys at once.
#include <QString>
#include <QStringList>

#include <memory>

namespace orvo::common {

class IniFile {
public:
    explicit IniFile(QString path);

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, "$" or "0x" hexadecimal; the default on anything else.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // An integer; non-zero is true. The default when the value is not an integer.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // Uses the process format setting's decimal separator, also accepts '.'.
    double ReadFloat(const QString& section, const QString& key, double def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void WriteFloat(const QString& section, const QString& key, double value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);
    QStringList ReadSection(const QString& section) const;  // key names, in file order
    QStringList ReadSections() const;                       // section names, in file order

    // Reads the file once; the writes that follow change the text in memory only.
    void beginUpdate();
    // Saves the text changed since beginUpdate (nothing when no write changed it) and ends the
    // update; false when it could not be saved.
    bool UpdateFile();

    QString FileName() const { return m_path; }
    // How many times this process saved a settings file, for the tests of batched writes.
    static quint64 fileWrites();
    // False when the last write could not be saved to disk.
    bool lastWriteOk() const { return m_lastWriteOk; }

private:
    struct Pending;
    QString m_path;
    bool m_lastWriteOk = true;
    std::shared_ptr<Pending> m_pending;
};

} // namespace orvo::common
