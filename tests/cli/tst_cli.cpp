// vantory-cli's commands run in this process against simulated readers, as a script
// would run them: output, files and exit codes.
#include "cli/clirunner.h"
#include "model/recordstore.h"
#include "readers/sim/demodrivers.h"
#include "readers/sim/readerfield.h"
#include "readers/sim/simfeig.h"
#include "readers/sim/simr321.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

struct Cli {
    ReaderField field;
    SimR321 r321{&field};
    SimFeig feig{&field};
    QString out;
    QString err;
    QString recordDir;

    int run(const QStringList& args, bool cycle = false)
    {
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        cli::Environment env;
        env.hid = &r321;
        env.feusb = &feig;
        env.field = cycle ? &field : nullptr;
        env.out = &o;
        env.err = &e;
        env.recordDir = recordDir;
        return cli::run(args, env);
    }
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstCli : public QObject
{
    Q_OBJECT
  private slots:
    void readInfoWriteReadBack_data();
    void readInfoWriteReadBack();
    void autoWrite_countThree();
    void autoWrite_batchExitCode_data();
    void autoWrite_batchExitCode();
    void write_verifiedOrNot_data();
    void write_verifiedOrNot();
    void failures_exitCodes_data();
    void failures_exitCodes();
    void help_listsOnlyTheCommandsOptions_data();
    void help_listsOnlyTheCommandsOptions();
    void record_localJournal();
    void record_wrongServer_data();
    void record_wrongServer();
    void record_olderJournalMigrated();
    void record_connectionSetting_data();
    void record_connectionSetting();
};

void TstCli::readInfoWriteReadBack_data()
{
    QTest::addColumn<QString>("reader");
    QTest::newRow("R321") << "r321";
    QTest::newRow("FEIG") << "feig";
}

void TstCli::readInfoWriteReadBack()
{
    QFETCH(QString, reader);
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("first.bin"));
    Cli c;
    const auto first = demodrivers::makeTag(demodrivers::Kind::Dt8, 1);
    c.field.layTag(first);
    QCOMPARE(c.run({"read", "--reader", reader, "--json", "-o", saved}), int(cli::Ok));
    const QJsonObject report = QJsonDocument::fromJson(c.out.toUtf8()).object();
    QCOMPARE(report.value("model").toString(), QStringLiteral("VDR-40-700 DALI-2 DT8 TW"));
    QCOMPARE(report.value("uid").toString(),
             QString::fromLatin1(first->uidMsbFirst().toHex()).toUpper());
    QCOMPARE(fileBytes(saved), first->memory().left(512));

    QCOMPARE(c.run({"info", saved}), int(cli::Ok));
    QVERIFY(c.out.contains(QStringLiteral("Colour temperature  2700-6500 K")));

    // A second driver of the same model with other settings gets the first one's.
    c.field.clear();
    const auto second = demodrivers::makeTag(demodrivers::Kind::Dt8, 2);
    c.field.layTag(second);
    QCOMPARE(c.run({"write", saved, "--reader", reader, "--current", "1=480"}), int(cli::Ok));
    QCOMPARE(c.run({"read", "--reader", reader, "--json"}), int(cli::Ok));
    const QJsonObject back = QJsonDocument::fromJson(c.out.toUtf8()).object();
    QCOMPARE(back.value("channels").toArray().at(0).toObject().value("current_mA").toInt(), 480);
    QByteArray expected = first->memory().left(512);
    expected[264] = char(480 >> 8);
    expected[265] = char(480 & 0xFF);
    // Bytes the write does not own may differ (the last-current word follows channel 1).
    QCOMPARE(second->memory().mid(256, 234), expected.mid(256, 234));
}

void TstCli::autoWrite_countThree()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("c.bin"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(demodrivers::memory(demodrivers::Kind::Dt8));
    f.close();
    Cli c;
    c.recordDir = dir.filePath(QStringLiteral("records"));
    c.field.layTag(demodrivers::makeTag(demodrivers::Kind::Dt8, 9));
    QCOMPARE(c.run({"auto-write", config, "--count", "3"}, true), int(cli::Ok));
    QCOMPARE(c.out.count(QStringLiteral("  written")), 3);
    QVERIFY(c.out.contains(QStringLiteral("3/3")));
    // The production record has the three drivers, as the window would write them.
    const QStringList files = QDir(c.recordDir).entryList({"*.csv"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString csv = QString::fromUtf8(fileBytes(QDir(c.recordDir).filePath(files.first())));
    QCOMPARE(csv.count(QStringLiteral(",Auto write,")), 3);
    QCOMPARE(csv.count(QStringLiteral(",Written,")), 3);
    QCOMPARE(csv.count(QStringLiteral(",c.bin,")), 3); // the template is the file
}

void TstCli::autoWrite_batchExitCode_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("summary");
    const int dt8 = int(demodrivers::Kind::Dt8);
    const int other = int(demodrivers::Kind::OtherModel);
    QTest::newRow("all written") << dt8 << "" << int(cli::Ok)
                                 << "2 written, 0 other model, 0 failed";
    QTest::newRow("one of another model")
        << other << "" << int(cli::OtherModel) << "1 written, 1 other model, 0 failed";
    QTest::newRow("another model and a failed write")
        << other << "writes fail" << int(cli::TagError) << "0 written, 1 other model, 1 failed";
    QTest::newRow("reader lost after one") << dt8 << "unplug" << int(cli::NoReader)
                                           << "1 written, 0 other model, 0 failed, reader lost";
}

void TstCli::autoWrite_batchExitCode()
{
    QFETCH(int, first);
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, summary);
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("c.bin"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(demodrivers::memory(demodrivers::Kind::Dt8));
    f.close();
    Cli c;
    c.field.layTag(demodrivers::makeTag(demodrivers::Kind(first), 9));
    if (setup == QLatin1String("writes fail"))
        c.field.armReplyFault(SimReplyFault::FailingStatus, -1, 0, 0x23); // R321 write blocks
    QTimer unplug;
    if (setup == QLatin1String("unplug")) {
        // The reader goes once the first driver is done.
        QObject::connect(&unplug, &QTimer::timeout, [&] {
            if (c.out.contains(QStringLiteral("1/2")))
                c.field.setUnplugged(SimReaderKind::R321, true);
        });
        unplug.start(10);
    }
    QCOMPARE(c.run({"auto-write", config, "--reader", "r321", "--count", "2"}, true), code);
    // The last line sums the batch for the station's log.
    QCOMPARE(c.out.trimmed().split(QLatin1Char('\n')).last(), summary);
}

void TstCli::write_verifiedOrNot_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("dropBlock"); // the tag keeps block 101's old bytes
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("reads"); // the Read's 12 block reads, then the read-back's
    QTest::addColumn<QString>("verified");
    QTest::newRow("verified") << QStringList{} << false << int(cli::Ok) << 12 + 6 << "yes";
    QTest::newRow("no verify") << QStringList{"--no-verify"} << false << int(cli::Ok) << 12
                               << "off";
    QTest::newRow("block dropped") << QStringList{} << true << int(cli::TagError) << 12 + 6 << "no";
    QTest::newRow("dropped, no verify")
        << QStringList{"--no-verify"} << true << int(cli::Ok) << 12 << "off";
}

void TstCli::write_verifiedOrNot()
{
    QFETCH(QStringList, options);
    QFETCH(bool, dropBlock);
    QFETCH(int, code);
    QFETCH(int, reads);
    QFETCH(QString, verified);
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("c.bin"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray image = demodrivers::memory(demodrivers::Kind::Dt8).left(512);
    image[101 * 4] = char(image.at(101 * 4) ^ 0x5A); // differs from what the driver holds
    f.write(image);
    f.close();
    Cli c;
    c.recordDir = dir.filePath(QStringLiteral("records"));
    const auto tag = demodrivers::makeTag(demodrivers::Kind::Dt8, 5);
    if (dropBlock)
        tag->dropNextWriteOf(101);
    c.field.layTag(tag);
    QCOMPARE(c.run(QStringList{"write", config, "--reader", "r321"} + options), code);
    if (code != int(cli::Ok))
        QCOMPARE(c.err, QStringLiteral("vantory-cli: verify failed at block 101\n"));
    int readCommands = 0;
    for (const SimCommandRecord& r : c.field.commandLog())
        readCommands += r.isoCommand == 0x23 ? 1 : 0;
    QCOMPARE(readCommands, reads);
    const QStringList files = QDir(c.recordDir).entryList({QStringLiteral("*.csv")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QStringList lines =
        QString::fromUtf8(fileBytes(QDir(c.recordDir).filePath(files.first())))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.last().split(QLatin1Char(',')).at(16), verified);
}

void TstCli::failures_exitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("bad arguments") << QStringList{"read", "--bogus"} << "" << int(cli::BadArguments)
                                   << "Unknown option 'bogus'";
    QTest::newRow("current out of range")
        << QStringList{"write", "@config", "--current", "1=900"} << "" << int(cli::BadArguments)
        << "900 mA is outside channel 1's range 50-700 mA";
    // Byte 89 of a legacy file may claim 200 channels; a driver has three at most, so such
    // a file is no configuration.
    QTest::newRow("a file claiming 200 channels")
        << QStringList{"write", "@channels200", "--current", "60=100"} << "" << int(cli::BadFile)
        << "is not a configuration file of this program: 200 channels";
    QTest::newRow("channel 4 of a three-channel file")
        << QStringList{"write", "@channels3", "--current", "4=100"} << "" << int(cli::BadArguments)
        << "channels are 1-3";
    QTest::newRow("channel 0") << QStringList{"write", "@config", "--current", "0=100"} << ""
                               << int(cli::BadArguments) << "channel 1 only";
    QTest::newRow("unknown reader") << QStringList{"read", "--reader", "acr122"} << ""
                                    << int(cli::BadArguments) << "the readers are r321 and feig";
    QTest::newRow("option of another command")
        << QStringList{"read", "--count", "2"} << "" << int(cli::BadArguments)
        << "read does not take --count";
    QTest::newRow("count zero") << QStringList{"auto-write", "@config", "--count", "0"} << ""
                                << int(cli::BadArguments) << "from 1 to 2147483647";
    QTest::newRow("fault without --simulate")
        << QStringList{"read", "--simulate-fault", "no-tag"} << "" << int(cli::BadArguments)
        << "--simulate-fault needs --simulate";
    QTest::newRow("no reader") << QStringList{"read", "--reader", "r321"} << "unplug"
                               << int(cli::NoReader) << "no reader r321 found";
    QTest::newRow("no tag") << QStringList{"read", "--reader", "FEIG"} << "empty" << int(cli::NoTag)
                            << "no tag response";
    QTest::newRow("tag error") << QStringList{"read", "--reader", "feig"} << "fail"
                               << int(cli::TagError) << "read failure";
    // A refused write names both models.
    QTest::newRow("other model")
        << QStringList{"write", "@config"} << "other" << int(cli::OtherModel)
        << "the driver is VDR-60-1050 DALI-2 DT8 TW, the file is for VDR-40-700 DALI-2 DT8 TW";
    // A file of the driver's model but the other layout would overwrite its counters.
    QTest::newRow("other layout") << QStringList{"write", "@legacy"} << "" << int(cli::TagError)
                                  << "the driver uses layout 2. Nothing was written.";
    QTest::newRow("bad file") << QStringList{"info", "@short"} << "" << int(cli::BadFile)
                              << "has 100 bytes";
    QTest::newRow("save to a folder")
        << QStringList{"read", "-o", "@dir", "--quiet"} << "" << int(cli::Failure) << "cannot save";
    QTest::newRow("history: bad UID")
        << QStringList{"history", "E0025059"} << "" << int(cli::BadArguments) << "16 hex digits";
    QTest::newRow("records: bad day") << QStringList{"records", "--since", "yesterday"} << ""
                                      << int(cli::BadArguments) << "wants a day as YYYY-MM-DD";
}

void TstCli::failures_exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, says);
    QTemporaryDir dir;
    args.replaceInStrings(QStringLiteral("@dir"), dir.path());
    const auto make = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    args.replaceInStrings(QStringLiteral("@config"),
                          make("config.bin", demodrivers::memory(demodrivers::Kind::Dt8)));
    args.replaceInStrings(QStringLiteral("@short"), make("short.bin", QByteArray(100, '\0')));
    QByteArray legacy = demodrivers::memory(demodrivers::Kind::Dt8);
    legacy[183] = 3;
    args.replaceInStrings(QStringLiteral("@legacy"), make("legacy.bin", legacy));
    QByteArray channels200 = demodrivers::memory(demodrivers::Kind::Legacy3Ch);
    channels200[89] = char(200);
    args.replaceInStrings(QStringLiteral("@channels200"), make("channels200.bin", channels200));
    args.replaceInStrings(QStringLiteral("@channels3"),
                          make("channels3.bin", demodrivers::memory(demodrivers::Kind::Legacy3Ch)));
    Cli c;
    c.field.layTag(demodrivers::makeTag(
        setup == QLatin1String("other") ? demodrivers::Kind::OtherModel : demodrivers::Kind::Dt8,
        3));
    if (setup == QLatin1String("unplug"))
        c.field.setUnplugged(SimReaderKind::R321, true);
    if (setup == QLatin1String("empty"))
        c.field.clear();
    if (setup == QLatin1String("fail"))
        c.field.armReplyFault(SimReplyFault::BadCrc, 1, 1); // a damaged read reply
    QCOMPARE(c.run(args), code);
    QVERIFY2(c.err.contains(says), qPrintable(c.err));
}

void TstCli::help_listsOnlyTheCommandsOptions_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<QStringList>("leaves");
    QTest::newRow("readers") << "readers" << QStringList{"--json"}
                             << QStringList{"--reader", "--current", "--output", "--count"};
    QTest::newRow("info") << "info" << QStringList{"--json"}
                          << QStringList{"--reader", "--current", "--quiet", "--simulate-fault"};
    QTest::newRow("read") << "read" << QStringList{"--reader", "--output", "--quiet", "--json"}
                          << QStringList{"--current", "--count"};
    QTest::newRow("write") << "write" << QStringList{"--reader", "--current", "--json"}
                           << QStringList{"--output", "--count", "--quiet"};
    QTest::newRow("auto-write") << "auto-write" << QStringList{"--current", "--count", "--json"}
                                << QStringList{"--output", "--quiet"};
}

void TstCli::help_listsOnlyTheCommandsOptions()
{
    QFETCH(QString, command);
    QFETCH(QStringList, lists);
    QFETCH(QStringList, leaves);
    Cli c;
    QCOMPARE(c.run({command, "--help"}), int(cli::Ok));
    for (const QString& option : lists)
        QVERIFY2(c.out.contains(option), qPrintable(option));
    for (const QString& option : leaves)
        QVERIFY2(!c.out.contains(option), qPrintable(option));
}

namespace
{

QString writeConfig(const QTemporaryDir& dir)
{
    QFile f(dir.filePath(QStringLiteral("c.bin")));
    f.open(QIODevice::WriteOnly);
    f.write(demodrivers::memory(demodrivers::Kind::Dt8));
    return f.fileName();
}

QVector<record::StoredLine> journalLines(const QString& folder)
{
    record::Store store;
    if (!store.openLocal(record::localDatabasePath(folder)))
        return {};
    return store.lines({}).value_or(QVector<record::StoredLine>());
}

} // namespace

// Nothing configured: the lines go into the SQLite journal beside the day files, from the
// same entries, and history and records read them back.
void TstCli::record_localJournal()
{
    QTemporaryDir dir;
    const QString config = writeConfig(dir);
    Cli c;
    c.recordDir = dir.filePath(QStringLiteral("records"));
    c.field.layTag(demodrivers::makeTag(demodrivers::Kind::Dt8, 9));
    QCOMPARE(c.run({"auto-write", config, "--count", "3"}, true), int(cli::Ok));
    QVERIFY2(c.err.isEmpty(), qPrintable(c.err));

    // A refused driver leaves most columns empty; its line goes in all the same.
    c.field.clear();
    c.field.layTag(demodrivers::makeTag(demodrivers::Kind::OtherModel, 10));
    QCOMPARE(c.run({"write", config}), int(cli::OtherModel));

    const QVector<record::StoredLine> lines = journalLines(c.recordDir);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.last().entry.result, QStringLiteral("Other model refused"));
    const QStringList files = QDir(c.recordDir).entryList({"*.csv"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QByteArray csv = record::headerLine();
    for (const record::StoredLine& line : lines) {
        QCOMPARE(line.station, record::stationName(QString()));
        csv += record::csvLine(line.entry);
    }
    const QByteArray day = fileBytes(QDir(c.recordDir).filePath(files.first()));
    QCOMPARE(day, "\xEF\xBB\xBF" + csv);

    // records -o gives the day file's lines, each with its station; --station filters.
    const QString exported = dir.filePath(QStringLiteral("out.csv"));
    QCOMPARE(c.run({"records", "-o", exported, "--since", lines.first().entry.time.left(10)}),
             int(cli::Ok));
    const QByteArray station = "," + record::csvField(record::stationName(QString())).toUtf8();
    QCOMPARE(fileBytes(exported), QByteArray(day).replace("\r\n", station + "\r\n")
                                      .replace("Reader ID" + station, "Reader ID,Station"));
    QCOMPARE(c.run({"records", "--station", "no such station"}), int(cli::Ok));
    QCOMPARE(c.out.toUtf8(), record::headerLine().replace("\r\n", ",Station\r\n"));

    const QString uid = lines.at(1).entry.uid;
    QCOMPARE(c.run({"history", uid, "--json"}), int(cli::Ok));
    const QJsonArray history = QJsonDocument::fromJson(c.out.toUtf8()).array();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).toObject().value("uid").toString(), uid);
    QCOMPARE(history.at(0).toObject().value("result").toString(), QStringLiteral("Written"));
    QCOMPARE(history.at(0).toObject().value("id").toString(), lines.at(1).id);
    QCOMPARE(c.run({"history", "0000000000000001"}), int(cli::Ok));
    QVERIFY(c.out.startsWith(QStringLiteral("no recorded operation")));
}

// A server setting that cannot work says so once; the drivers are programmed all the same
// and their lines wait in the journal.
void TstCli::record_wrongServer_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("message");
    QTest::newRow("password") << "postgresql://line:secret@localhost/record"
                              << "holds a password";
    QTest::newRow("not a setting") << "record server on the left"
                                   << "is neither";
    QTest::newRow("nobody there") << "postgresql://127.0.0.1:1/record?connect_timeout=2"
                                  << "Record server not reachable (";
}

void TstCli::record_wrongServer()
{
    QFETCH(QString, setting);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString config = writeConfig(dir);
    Cli c;
    c.recordDir = dir.filePath(QStringLiteral("records"));
    c.field.layTag(demodrivers::makeTag(demodrivers::Kind::Dt8, 9));
    QCOMPARE(c.run({"auto-write", config, "--count", "2", "--record-db", setting}, true),
             int(cli::Ok));
    QCOMPARE(c.out.count(QStringLiteral("  written")), 2);
    QCOMPARE(c.err.count(message), 1);
    QVERIFY2(c.err.contains(QStringLiteral("held locally")), qPrintable(c.err));
    QVERIFY(!c.err.contains(QStringLiteral("secret")));
    record::Store store;
    QVERIFY(store.openLocal(record::localDatabasePath(c.recordDir)));
    QCOMPARE(store.unsentCount(), 2);
}

// A journal made by an earlier version, with fewer columns: opening it adds the missing
// ones, its lines keep their values and get the new columns empty.
void TstCli::record_olderJournalMigrated()
{
    QTemporaryDir dir;
    const QString path = record::localDatabasePath(dir.path());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE record_schema (version INTEGER NOT NULL)"));
        QVERIFY(q.exec("INSERT INTO record_schema (version) VALUES (0)"));
        QVERIFY(q.exec("CREATE TABLE production_record (seq INTEGER PRIMARY KEY, id TEXT NOT "
                       "NULL UNIQUE, station TEXT NOT NULL, time_utc TEXT NOT NULL, time TEXT, "
                       "uid TEXT, result TEXT, sent INTEGER NOT NULL DEFAULT 0)"));
        QVERIFY(q.exec("INSERT INTO production_record (id, station, time_utc, time, uid, result) "
                       "VALUES ('a', 'old', '2026-01-02T03:04:05Z', '2026-01-02T04:04:05+01:00', "
                       "'E002505A00000001', 'Written')"));
    }
    QSqlDatabase::removeDatabase("old");

    record::Store store;
    QVERIFY2(store.openLocal(path), qPrintable(store.error()));
    QCOMPARE(store.schemaVersion(), record::kSchemaVersion);
    record::Entry e;
    e.time = QStringLiteral("2026-01-03T10:00:00+01:00");
    e.uid = QStringLiteral("E002505A00000001");
    e.operation = record::operationText(record::Operation::Write);
    e.model = QStringLiteral("VDR");
    QVERIFY2(store.add(record::newLine(e, QStringLiteral("new"))), qPrintable(store.error()));
    const auto history = store.history(e.uid);
    QVERIFY(history);
    QCOMPARE(history->size(), 2);
    QCOMPARE(history->at(0).entry.model, QStringLiteral("VDR")); // newest first
    QCOMPARE(history->at(1).entry.result, QStringLiteral("Written"));
    QCOMPARE(history->at(1).entry.model, QString());
    QCOMPARE(history->at(1).station, QStringLiteral("old"));
    QCOMPARE(store.unsentCount(), 2);
}

void TstCli::record_connectionSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("options");
    QTest::newRow("URI") << "postgresql://line@db.example:5433/record?sslmode=require"
                         << "host='db.example' port='5433' user='line' dbname='record' "
                            "sslmode='require' connect_timeout=5";
    QTest::newRow("socket folder") << "postgresql:///record?host=/run/pg&connect_timeout=2"
                                   << "dbname='record' host='/run/pg' connect_timeout='2'";
    QTest::newRow("pairs") << "host=db dbname='a b\\'c'"
                           << "host='db' dbname='a b\\'c' connect_timeout=5";
    QTest::newRow("service") << "line3"
                             << "service='line3' connect_timeout=5";
    QTest::newRow("password pair") << "host=db password=x"
                                   << "";
    QTest::newRow("open quote") << "host='db"
                                << "";
}

void TstCli::record_connectionSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, options);
    QString error;
    QCOMPARE(record::libpqOptions(setting, &error), options);
    QCOMPARE(error.isEmpty(), !options.isEmpty());
}

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
