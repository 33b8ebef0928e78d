// orvo-notify [KEY]: posts the practice-software notice (0x7F13) to the running Orvo99 of this
// user, with KEY (a patient key, default 0: "read the exchange file") as WParam and 0 as LParam.
// Exit code: 0 posted, 1 no Orvo99 window, 2 a KEY that is not a whole number.
#include <orvo/platform/Ipc.h>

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
    constexpr uint32_t WM_EXTERNALPATIENT = 0x7F13;
    if (!orvo::platform::postToWindow(QStringLiteral("TfmOrvoMain"), QString(), WM_EXTERNALPATIENT,
                                      orvo::platform::WPARAM(key), 0)) {
        std::fprintf(stderr, "orvo-notify: no Orvo99 window\n");
        return 1;
    }
    return 0;
}
