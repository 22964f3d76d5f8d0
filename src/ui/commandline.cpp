#include "ui/commandline.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

// Only these start the core application below: every other start keeps its one QApplication.
bool asksForHelpOrVersion(int argc, char* argv[])
{
    static const char* const asks[] = {"-h", "--help", "-help", "-?", "-v", "--version", "-version"};
    for (int i = 1; i < argc; ++i) {
        for (const char* ask : asks) {
            if (std::strcmp(argv[i], ask) == 0) {
                return true;
            }
        }
    }
    return false;
}

void print(const QString& text)
{
    // UTF-8 whatever the locale says: the product name is Chinese.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

std::optional<int> answerCommandLine(int argc, char* argv[])
{
    if (!asksForHelpOrVersion(argc, argv)) {
        return std::nullopt;
    }
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pim-collect"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIM_VERSION));
    QCommandLineParser parser;
    // "-reverse" and "-platform" are Qt's options, not a run of one-letter ones.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Pim收款小工具: announces a shop's arriving payments aloud and in a popup.\n"
                       "Besides these options it takes Qt's own, such as -platform.\n"
                       "Works in the folder that holds conf.ini, else in ~/.config/pim-collect/;\n"
                       "polls for payments within the opening hours (base/open, base/close).\n"
                       "See pim-collect(1)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Qt's options are unknown here and ignored.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(version) && !parser.isSet(help)) {
        print(QStringLiteral("pim-collect %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    print(parser.helpText());
    return 0;
}
