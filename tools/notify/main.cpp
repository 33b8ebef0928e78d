// orvo-notify [KEY]: posts the practice-software notice (0x7F13) to the Orvo99 of this user that
// runs on the practice of this program folder (the folder of orvo-notify, ORVO_APPDIR when set),
// with KEY (a patient key, default 0: "read the exchange file") as WParam and 0 as LParam. The
// Orvo99 of another practice of the same user never takes it.
// Exit code: 0 posted, 1 no Orvo99 of this program folder (said on stderr), 2 a KEY that is not
// a whole number.
#include <orvo/base/Ipc.h>
#include <orvo/common/Paths.h>

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    qint64 key = 0;
    if (!args.isEmpty()) {
        bool ok = false;
        key = args.first().toLongLong(&ok);
        if (!ok || args.size() > 1) {
            std::fprintf(stderr, "usage: orvo-notify [KEY]\n");
            return 2;
        }
    }
    const QString folder = orvo::base::programFolderInstance(orvo::common::AppDir());
    QStringList others;
    if (!orvo::base::postToInstance(QStringLiteral("TfmOrvoMain"), folder, orvo::base::WM_EXTERNALPATIENT,
                                    orvo::base::WPARAM(key), 0, &others)) {
        QString text = QStringLiteral("orvo-notify : aucun Orvo99 n'est ouvert sur le cabinet du dossier %1 : "
                                      "la notification n'est pas transmise.")
                           .arg(folder);
        others.removeAll(QString());
        if (!others.isEmpty())
            text += QStringLiteral(" (Orvo99 est ouvert sur : %1 ; lancez orvo-notify de ce dossier-là pour ce cabinet.)")
                        .arg(others.join(QStringLiteral(", ")));
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        return 1;
    }
    return 0;
}
