/*
 * Keeps append-only log files, shared by absolute path. open hands back the live instance for a
 * path if one exists; otherwise it opens the file in append mode, writes a separator to an
 * existing file, and registers it. The registry holds only weak pointers, so a log lives as long
 * as callers hold its shared_ptr, and its destructor unregisters it. Write adds a date and time
 * stamp from a replaceable clock, flushes, and throws LogError on failure. writeToLatest writes to
 * the most recently opened log that is still live and does not repeat that log's last text.
 */
#include <basekeep/DataModule.h>
#include <basekeep/MaintLog.h>

#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>

namespace basekeep {

namespace {

std::function<QDateTime()> g_clock;

struct Registry {
    QMap<QString, std::weak_ptr<MaintLog>> byPath;
    // Paths are kept in opening order so that writeToLatest can search from the newest.
    QList<QString> order;   // paths, oldest first
};

Registry& registry()
{
    static Registry r;
    return r;
}

QString logFolder()
{
    return AppDir.isEmpty() ? orvo::common::AppDir() : AppDir;
}

} // namespace

LogError::LogError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

MaintLog::MaintLog(QString path) : path_(std::move(path)), file_(std::make_unique<QFile>(path_)) {}

MaintLog::~MaintLog()
{
    file_->close();
    Registry& r = registry();
    r.byPath.remove(path_);
    r.order.removeAll(path_);
}

std::shared_ptr<MaintLog> MaintLog::open(const QString& name)
{
    const QString path = QFileInfo(logFolder() + name).absoluteFilePath();
    Registry& r = registry();
    if (auto it = r.byPath.find(path); it != r.byPath.end())
        if (auto shared = it.value().lock())
            return shared;
    std::shared_ptr<MaintLog> log(new MaintLog(path));
    const bool existed = QFile::exists(path);
    if (!log->file_->open(QIODevice::WriteOnly | QIODevice::Append))
        throw LogError(QStringLiteral("Erreur d'E/S : %1 (%2)").arg(path, log->file_->errorString()));
    // The three-byte " \r\n" separates this session from earlier content in an existing file.
    if (existed && log->file_->write(" \r\n") != 3)
        throw LogError(QStringLiteral("Erreur d'E/S : %1 (%2)").arg(path, log->file_->errorString()));
    log->file_->flush();
    r.byPath.insert(path, log);
    r.order.append(path);
    return log;
}

void MaintLog::Write(const QString& text)
{
    using namespace orvo::common;
    const QDateTime now = g_clock ? g_clock() : QDateTime::currentDateTime();
    const QString line = DateToStr(now.date()) + QLatin1Char(' ') + TimeToStr(now.time()) + QStringLiteral(" : ") + text
                         + QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();
    // A short write or a failed flush throws, and lastText_ is updated only after a successful
    // write.
    if (file_->write(bytes) != bytes.size() || !file_->flush())
        throw LogError(QStringLiteral("Erreur d'E/S : %1 (%2)").arg(path_, file_->errorString()));
    lastText_ = text;
}

void MaintLog::setClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }

bool MaintLog::writeToLatest(const QString& text)
{
    Registry& r = registry();
    // The search runs newest to oldest and skips expired entries; the first live log found is the
    // only one tried.
    for (int i = int(r.order.size()) - 1; i >= 0; --i) {
        if (auto log = r.byPath.value(r.order[i]).lock()) {
            // Text equal to that log's last line is not written again, but it still counts as
            // success.
            if (log->lastText_ == text)
                return true;
            try {
                log->Write(text);
            } catch (const LogError&) {
                return false;
            }
            return true;
        }
    }
    return false;
}

} // namespace basekeep
