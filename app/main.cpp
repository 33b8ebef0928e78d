// Orvo99: the examination program.
#include "Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return orvo99::RunOrvo99(app);
}
