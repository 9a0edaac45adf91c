// The real program with its launch options: --simulate and --port reach the sensor (seen in
// the --trace file), a signal ends the program cleanly with its simulator, bad options
// (publishing's too) are refused.
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class Launch : public ::testing::Test {
  protected:
    void Run(QStringList args) {
        program_.setProcessEnvironment(ProgramEnvironment(dir_));
        program_.start(QString::fromStdString(BinDir() + "/kvor-rur-glint"),
                       args << "--trace" << Trace() << "--data-dir" << QString::fromStdString(dir_.path()));
    }
    QString Trace() const { return QString::fromStdString(dir_.file("trace.log")); }
    // The probe has ended when the simulator's firmware text reaches the status line.
    bool Probed() { return WaitForFileText(Trace().toStdString(), "status K-VOR-RUR SIM") >= 0; }
    void StopWithSignal() {
        ::kill(pid_t(program_.processId()), SIGTERM);
        ASSERT_TRUE(program_.waitForFinished(5000));
        EXPECT_EQ(QProcess::NormalExit, program_.exitStatus());
        EXPECT_EQ(0, program_.exitCode());
    }
    TempDir dir_;
    QProcess program_;
};

TEST_F(Launch, SimulateProbesTheBundledSensorAndASignalEndsBoth) {
    Run({"--simulate"});
    ASSERT_TRUE(Probed()) << ReadWholeFile(Trace().toStdString());
    EXPECT_NE(std::string::npos, ReadWholeFile(Trace().toStdString()).find("com-write COM1 38: 00 55 00 05"));
    QProcess pgrep;
    pgrep.start("pgrep", {"-P", QString::number(program_.processId())});
    pgrep.waitForFinished(2000);
    const QString simPid = QString::fromLatin1(pgrep.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(simPid.isEmpty()) << "the simulator runs as the program's child";
    StopWithSignal();
    QElapsedTimer t;
    t.start();
    while (QFile::exists("/proc/" + simPid) && t.elapsed() < 3000) QThread::msleep(20);
    EXPECT_FALSE(QFile::exists("/proc/" + simPid)) << "the simulator ends with the program";
}

TEST_F(Launch, PortOptionReachesTheDeviceThroughASymlink) {
    QProcess sim;
    sim.start(QString::fromStdString(BinDir() + "/kvor-sensor-sim"), {"--link", QString::fromStdString(dir_.file("tty"))});
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    Run({"--port", "1=" + QString::fromStdString(dir_.file("tty"))});
    EXPECT_TRUE(Probed()) << ReadWholeFile(Trace().toStdString());
    StopWithSignal();
    sim.terminate();
    sim.waitForFinished(2000);
}

// Exit code 2 and the program's name on stderr; a password is never echoed.
TEST_F(Launch, BadOptionsAreRefused) {
    WriteWholeFile(dir_.file("pw"), "secret\n");
    const QString pw = QString::fromStdString(dir_.file("pw"));
    const QStringList cases[] = {
        {"--port=x"}, {"--port", "99=/dev/null"}, {"--frobnicate"},
        {"--mqtt", "http://host"}, {"--mqtt", "mqtt://user:secret@host"}, {"--mqtt-password", "secret"},
        {"--mqtt-user", "plant"},                              // without --mqtt
        {"--mqtt", "mqtt://host", "--mqtt-password-file", pw}, // a password without a user
        {"--mqtt", "mqtt://host", "--mqtt-user", "plant", "--mqtt-password-file", pw + ".missing"},
        {"--mqtt", "mqtt://host", "--mqtt-topic", "plant/#"},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        Run(args);
        ASSERT_TRUE(program_.waitForFinished(5000));
        EXPECT_EQ(2, program_.exitCode());
        const QByteArray err = program_.readAllStandardError();
        EXPECT_TRUE(err.contains("kvor-rur-glint:")) << err.toStdString();
        EXPECT_FALSE(err.contains("secret")) << "a password is never echoed";
    }
}

} // namespace
