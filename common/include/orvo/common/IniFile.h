#pragma once
// INI files with the semantics of the Windows profile functions: sections and keys
// compare case-insensitively, every write goes to disk at once and keeps every other
// line of the file (comments, order, unknown lines, line ends) untouched.
#include <QString>
#include <QStringList>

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

    QString FileName() const { return m_path; }
    // False when the last write could not be saved to disk.
    bool lastWriteOk() const { return m_lastWriteOk; }

private:
    QString m_path;
    bool m_lastWriteOk = true;
};

} // namespace orvo::common
