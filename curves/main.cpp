// Ruvedir: the editor of the normality curves of REFVALUE.DB, reached through the database
// alias "OrvoQmr" that the other programs save. No settings file, no command line.
#include "Form1.h"

#include <orvo/base/QtTranslations.h>
#include <orvo/platform/DoubleClickGuard.h>

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ruvedir de normalité"));
    orvo::base::installQtTranslations(QString());   // French, as the program's own texts
    orvo::platform::installDoubleClickGuard();
    auto form = ruvedir::TForm1::create();
    if (!form) return 1;
    form->show();
    return app.exec();
}
