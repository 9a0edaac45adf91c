// Publishing to a broker. Pure parts: the broker URL and topic checks, the frame payload
// against the recording's row, the tapping points' fan-out. The whole program against the
// simulated sensor (paced like the real line) and a real mosquitto broker: identity, status
// and RUN's frames as a subscriber receives them, equal to the frames on the wire and to
// the recording; the broker stopped during RUN and started again; a wrong password. The
// real program binary: its last will on SIGKILL.
#include "../live/live_fixture.h"
#include "broker_fixture.h"
#include "broker_client.h"
#include "identity.h"
#include "payload.h"
#include "publish.h"
#include "recorder.h"
#include "service.h"
#include "service_hooks.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace {

TEST(PublishOptionsTest, BrokerUrlsAndTopicPrefixes) {
    struct Case {
        const char *url;
        std::string host;
        int port;
        bool tls;
        bool ok;
    };
    const Case cases[] = {
        {"mqtt://plant-broker", "plant-broker", 1883, false, true},
        {"mqtt://10.0.0.5:1884/", "10.0.0.5", 1884, false, true},
        {"mqtts://broker.example", "broker.example", 8883, true, true},
        {"mqtts://[::1]:9000", "::1", 9000, true, true},
        {"mqtt://user:secret@host", "", 0, false, false}, // a password never on the command line
        {"http://host", "", 0, false, false},
        {"mqtt://", "", 0, false, false},
        {"mqtt://host:", "", 0, false, false},
        {"mqtt://host:0", "", 0, false, false},
        {"mqtt://host:65536", "", 0, false, false},
        {"mqtt://host:12a", "", 0, false, false},
        {"mqtt://host/topic", "", 0, false, false},
        {"mqtt://[::1", "", 0, false, false},
    };
    for (const Case &c : cases) {
        PublishRequest r;
        const std::string wrong = ParseBrokerUrl(c.url, &r);
        EXPECT_EQ(c.ok, wrong.empty()) << c.url << ": " << wrong;
        if (c.ok) {
            EXPECT_EQ(std::make_tuple(c.host, c.port, c.tls),
                      std::make_tuple(r.host, r.port, r.tls))
                << c.url;
        }
    }
    for (const char *good : {"kvor-rur/line3/COM1", "a"})
        EXPECT_EQ("", CheckTopicPrefix(good)) << good;
    for (const char *bad : {"", "/abs", "plant/+/x", "plant/#"})
        EXPECT_NE("", CheckTopicPrefix(bad)) << bad;
    EXPECT_EQ("kvor-rur/line_3_a_b/COM2", DefaultTopicPrefix("line/3+a#b", 2).toStdString());
    EXPECT_EQ("kvor-rur/localhost/COM1", DefaultTopicPrefix("", 1).toStdString());
}

// The payload carries the recording's columns by the same names, in the same order, with
// the same values (umValue over 16 bits, in_tolerance at both band ends).
TEST(PublishPayloadTest, FrameJsonHoldsTheRecordingsColumns) {
    RunFrame a;
    a.Ledge = 11, a.Redge = 900, a.Mvalue = 455, a.umValue = 0x12345, a.setpoint = 450,
    a.tolerance = 5;
    a.edcnt = 2, a.mvstart = 3, a.mvend = 4, a.dynpow = 65535, a.anaMax = 7, a.anaMin = 1,
    a.in0 = 1;
    RunFrame b = a;
    b.Mvalue = 456; // out of the band
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1765300000123, Qt::UTC);
    for (const RunFrame &f : {a, b}) {
        const QByteArray json = FrameJson(t, 7, f);
        const QList<QByteArray> columns = CsvColumnLine().trimmed().split(',');
        const QList<QByteArray> row = CsvRow(t, 7, f).trimmed().split(',');
        int at = 0;
        for (const QByteArray &name : columns) { // names in the recording's order
            const int found = json.indexOf("\"" + name + "\":", at);
            ASSERT_GT(found, at - 1) << name.toStdString() << " in " << json.toStdString();
            at = found;
        }
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        ASSERT_EQ(columns.size(), o.size()) << json.toStdString();
        EXPECT_EQ(row[0].toStdString(), o["time"].toString().toStdString());
        for (int i = 1; i < columns.size(); i++)
            EXPECT_EQ(row[i].toStdString(),
                      std::to_string(o[QString::fromLatin1(columns[i])].toInteger()))
                << columns[i].toStdString();
    }
}

std::string g_order;

TEST(ServiceHooksTest, SinksAreCalledInAttachOrderAndDetachKeepsTheOthers) {
    HookList<void (*)(void)> list;
    auto call = [&] {
        g_order.clear();
        for (int i = 0; i < list.count; i++)
            list.sinks[i]();
        return g_order;
    };
    EXPECT_EQ("", call());
    void (*const a)() = [] { g_order += 'a'; }, (*const b)() = [] { g_order += 'b'; };
    EXPECT_TRUE(AttachHook(list, a));
    EXPECT_TRUE(AttachHook(list, b));
    EXPECT_TRUE(AttachHook(list, a)); // once only
    EXPECT_TRUE(AttachHook(list, +[] { g_order += 'c'; }));
    EXPECT_EQ("abc", call());
    DetachHook(list, b);
    EXPECT_EQ("ac", call());
    EXPECT_TRUE(AttachHook(list, b));
    EXPECT_TRUE(AttachHook(list, +[] { g_order += 'd'; }));
    EXPECT_FALSE(AttachHook(list, +[] { g_order += 'e'; })) << "a full point says so";
    EXPECT_EQ("acbd", call());
}

class PublishTest : public LiveTest {
  protected:
    void TearDown() override {
        LiveTest::TearDown(); // AppFinish: the publisher ends
        g_publishRequest = PublishRequest();
    }
    // The program publishes under kPrefix to `broker`.
    void Ask(const Broker &broker, const std::string &user = "", const std::string &password = "") {
        PublishRequest &r = g_publishRequest;
        ASSERT_EQ("", ParseBrokerUrl(broker.Url(), &r));
        r.on = true;
        r.topicPrefix = kPrefix;
        r.user = user;
        r.hasPassword = !password.empty();
        r.password = password;
    }
    static std::string T(const char *leaf) { return std::string(kPrefix) + "/" + leaf; }
    static std::vector<long> Values(const QJsonObject &o) {
        std::vector<long> v;
        for (const QByteArray &name : CsvColumnLine().trimmed().split(',').mid(2))
            v.push_back(long(o[QString::fromLatin1(name)].toInteger(-1)));
        return v;
    }
    static QJsonObject Json(const std::string &payload) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
    }
    static constexpr const char *kPrefix = "test/line1";
};

// Identity (retained), the probe's status texts, online; then a recorded RUN of 40 frames:
// every frame drawn reaches the subscriber, equal to the wire and to the recording's row.
TEST_F(PublishTest, IdentityStatusAndEveryRunFrameReachTheSubscriber) {
    TempDir brokerDir;
    Broker broker(brokerDir);
    broker.Start();
    Subscriber sub(broker.Port(), std::string(kPrefix) + "/#");
    SimSensor &sim = AddSensor();
    sim.SetPaced(true);
    Ask(broker);
    StartProgram();
    ASSERT_TRUE(sub.WaitFor(T("identity"))) << broker.Log();
    ASSERT_TRUE(sub.WaitForPayload(T("online"), "true"));
    const QJsonObject id = Json(sub.On(T("identity")).back());
    EXPECT_EQ("K-VOR-RUR SIM T104 1536PX V2.10", id["firmware"].toString().toStdString());
    EXPECT_EQ("COM1 " + sim.DevicePath(), id["port"].toString().toStdString());
    EXPECT_EQ(104, id["hardware"].toObject()["ccdtype"].toInt());
    // The status line as it stood when the client connected (the probe's last text).
    EXPECT_TRUE(sub.WaitForPayload(T("status"), "K-VOR-RUR SIM T104 1536PX V2.10"));

    Choose(MAINPANEL_TOGGBTNRecord, 1);
    AfterFrames(sim, 40, PressStop);
    Press(pHandle, MAINPANEL_BTNRun);
    QTest::qWait(300); // the recording is closed on the next tick
    const BrokerClient &client = *CurrentPublisher();
    EXPECT_EQ(0, client.Dropped());
    ASSERT_GE(client.Published(), 38);
    const std::string recording = QFileInfo(RecordingFilePath()).fileName().toStdString();
    EXPECT_TRUE(sub.WaitForPayload(T("status"), "Recording to " + recording))
        << "a status text as it comes";
    ASSERT_TRUE(sub.WaitFor(T("frame"), size_t(client.Published())));
    const std::vector<std::string> frames = sub.On(T("frame"));
    const std::vector<Words16> wire = WireFrames();
    std::istringstream rec(ReadWholeFile(RecordingFilePath().toStdString()));
    std::vector<QList<QByteArray>> rows;
    for (std::string line; std::getline(rec, line);)
        if (line[0] != '#' && line.rfind("time,", 0) != 0)
            rows.push_back(QByteArray::fromStdString(line).split(','));
    ASSERT_EQ(frames.size(), rows.size());
    ASSERT_LE(frames.size() + 1, wire.size()); // the first reply only starts the cycle
    for (size_t i = 0; i < frames.size(); i++) {
        SCOPED_TRACE(i);
        const QJsonObject f = Json(frames[i]);
        EXPECT_EQ(long(i + 1), f["frame"].toInteger());
        EXPECT_EQ(RecordValues(wire[i + 1]), Values(f));
        std::vector<long> row;
        for (const QByteArray &cell : rows[i].mid(2))
            row.push_back(cell.toLong());
        EXPECT_EQ(row, Values(f));
        const QDateTime published = QDateTime::fromString(f["time"].toString(), Qt::ISODateWithMs);
        const QDateTime recorded =
            QDateTime::fromString(QString::fromLatin1(rows[i][0]), Qt::ISODateWithMs);
        EXPECT_LE(std::abs(published.msecsTo(recorded)), 20);
    }
}

// The broker goes away during RUN: RUN goes on at the line's pace, the frames are counted as
// dropped and told once; the broker comes back: the client reconnects by itself, sends
// online and identity again (the new broker holds nothing), and the frames flow again.
TEST_F(PublishTest, ABrokerStoppedDuringRunDropsFramesAndPublishingResumes) {
    TempDir brokerDir;
    Broker broker(brokerDir);
    broker.Start();
    SimSensor &sim = AddSensor();
    sim.SetPaced(true);
    Ask(broker);
    StartProgram();
    const BrokerClient &client = *CurrentPublisher();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Connected(); }, 10000));
    std::unique_ptr<Subscriber> sub;
    long droppedWhileDown = 0;
    int framesDown = 0, framesUp = 0;
    std::string statusDown, statusUp;
    AfterFrames(sim, 10, [&] { broker.Stop(); });
    When([&] { return !client.Connected(); }, [&] { framesDown = sim.RequestCount(kSimMeasure); });
    // 30 frames (over a second) later: dropped and counted; then the broker starts again.
    When([&] { return framesDown > 0 && sim.RequestCount(kSimMeasure) >= framesDown + 30; },
         [&] {
             droppedWhileDown = client.Dropped();
             statusDown = Status();
             broker.Start();
             sub = std::make_unique<Subscriber>(broker.Port(), std::string(kPrefix) + "/#");
         });
    // Connected again: told on the status line once the network thread's news is in.
    When([&] { return sub && client.Connected() && Status().find("again") != std::string::npos; },
         [&] {
             framesUp = sim.RequestCount(kSimMeasure);
             statusUp = Status();
         });
    When([&] { return framesUp > 0 && sub->On(T("frame")).size() >= 10; }, PressStop);
    const int before = sim.RequestCount(kSimMeasure);
    Press(pHandle, MAINPANEL_BTNRun);
    ASSERT_GT(framesUp, 0) << "reconnected during RUN";
    EXPECT_GE(droppedWhileDown, 28);
    EXPECT_NE(std::string::npos, statusDown.find("MQTT: broker 127.0.0.1:")) << statusDown;
    EXPECT_EQ(1, TraceCount("mqtt MQTT: broker 127.0.0.1:" + std::to_string(broker.Port()) + " not"))
        << "the outage told once in the trace";
    EXPECT_NE(std::string::npos, statusUp.find("publishing to broker")) << statusUp;
    EXPECT_NE(std::string::npos, statusUp.find(" frames dropped)")) << statusUp;
    EXPECT_TRUE(sub->WaitForPayload(T("online"), "true"));
    EXPECT_TRUE(sub->WaitFor(T("identity")));
    // Frames after the gap go on counting the RUN's frames.
    const QJsonObject first = Json(sub->On(T("frame")).front());
    EXPECT_GT(first["frame"].toInteger(), framesDown);
    // Every frame drawn is published or counted as dropped: all replies but the first (it
    // starts the cycle) and perhaps the one in flight at STOP.
    const long requests = sim.RequestCount(kSimMeasure) - before;
    EXPECT_GE(client.Published() + client.Dropped(), requests - 2);
    EXPECT_LE(client.Published() + client.Dropped(), requests - 1);
}

// A wrong password: one clear status text, the broker asked once, no retry storm.
TEST_F(PublishTest, AWrongPasswordIsToldOnceAndNotRetried) {
    TempDir brokerDir;
    Broker broker(brokerDir);
    broker.RequirePassword("plant", "right");
    broker.Start();
    AddSensor();
    Ask(broker, "plant", "wrong");
    StartProgram();
    const BrokerClient &client = *CurrentPublisher();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Refused(); }, 10000)) << broker.Log();
    QTest::qWait(4000); // longer than the first waits of the back-off
    EXPECT_EQ(0, client.Connections());
    // Shown once on the status line, after the start-up probe's texts.
    EXPECT_NE(std::string::npos, Status().find("MQTT: not authorised by broker 127.0.0.1:"))
        << Status();
    EXPECT_EQ(1, TraceCount("status MQTT: not authorised by broker 127.0.0.1:" +
                       std::to_string(broker.Port()) + " (user \"plant\""));
    // Each try of the client is answered by one CONNACK.
    EXPECT_EQ(1, CountOf(broker.Log(), "Sending CONNACK")) << broker.Log();
    EXPECT_EQ(1, TraceCount("mqtt MQTT: not authorised"));
}

// The real program: online "true" and the identity retained; SIGKILL: the broker's last
// will sets online "false" (retained, seen by a subscriber that comes later). The refused
// publishing options are among the launch tests' bad options.
class PublishLaunch : public ::testing::Test {
  protected:
    QProcess &Run(QStringList args) {
        program_.setProcessEnvironment(ProgramEnvironment(dir_));
        program_.start(QString::fromStdString(BinDir() + "/kvor-rur-glint"),
                       args << "--data-dir" << QString::fromStdString(dir_.path()));
        return program_;
    }
    TempDir dir_;
    QProcess program_;
};

TEST_F(PublishLaunch, TheLastWillTellsAKilledProgram) {
    Broker broker(dir_);
    broker.Start();
    Subscriber sub(broker.Port(), "plant/kill/#");
    Run({"--simulate", "--mqtt", QString::fromStdString(broker.Url()), "--mqtt-topic",
         "plant/kill/"});
    ASSERT_TRUE(sub.WaitFor("plant/kill/identity", 1, 15000)) << broker.Log();
    ASSERT_TRUE(sub.WaitForPayload("plant/kill/online", "true"));
    ::kill(pid_t(program_.processId()), SIGKILL);
    ASSERT_TRUE(program_.waitForFinished(5000));
    ASSERT_TRUE(sub.WaitForPayload("plant/kill/online", "false", 5000)) << broker.Log();
    Subscriber later(broker.Port(), "plant/kill/#");
    ASSERT_TRUE(later.WaitFor("plant/kill/identity"));
    ASSERT_TRUE(later.WaitFor("plant/kill/online"));
    for (const Message &m : later.Messages())
        EXPECT_TRUE(m.retained) << m.topic;
    EXPECT_EQ("false", later.On("plant/kill/online").back());
}

} // namespace
