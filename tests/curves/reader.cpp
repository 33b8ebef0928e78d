// A second program reading REFVALUE.DB through the engine, as the other programs of the system
// do: ruvedir_reader <type> prints "N;MinVal;MaxVal" for every row of that curve in table order.
#include <dbe/Dbe.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    try {
        dbe::Table t(QStringLiteral("ORVOQMR"), QStringLiteral("RefValue.db"));
        t.setFilter(QStringLiteral("Type=%1").arg(QString::fromLocal8Bit(argv[1]).toInt()));
        t.setFiltered(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            std::printf("%d;%.17g;%.17g\n", t.FieldByName(QStringLiteral("N"))->AsInteger(),
                        t.FieldByName(QStringLiteral("MinVal"))->AsFloat(), t.FieldByName(QStringLiteral("MaxVal"))->AsFloat());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
