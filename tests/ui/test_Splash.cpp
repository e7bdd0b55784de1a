// The splash window: its labels, and the update check of its timer tick against a manifest
// server on 127.0.0.1 that each test starts itself, with the settings (manifest and download
// addresses, the announced version) in a temporary folder.

#include <gtest/gtest.h>

#include <QDate>
#include <QHostAddress>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "FakePlatform.h"
#include "uFrmSplash.h"
#include "uUpdateCheck.h"

namespace vellumo::test {
namespace {

const QString kOurVersion = QStringLiteral("1.0.3.9");
const QString kDownload =
    QStringLiteral("https://downloads.example.com/software/Vellumo_Setup.exe");
const QString kManifestPath = QStringLiteral("/software/version.json");

// The tests compare the whole message, so the CRLF pairs and the trailing space count as much as
// the words.
QString Question(const QString& AVersion) {
  return QStringLiteral(
             "There is a newer version of this software (%1)\r\n\r\nWould you like to download "
             "it now? ")
      .arg(AVersion);
}

// Content-Length counts the bytes of the body as sent. With ALength false the header is left out,
// and the closing of the connection is then what ends the body.
QByteArray Response(const QByteArray& ABody, const QByteArray& AStatus = "200 OK",
                    const QByteArray& AContentType = "application/json", bool ALength = true) {
  QByteArray response = "HTTP/1.1 " + AStatus + "\r\nContent-Type: " + AContentType +
                        "\r\nConnection: close\r\n";
  if (ALength) response += "Content-Length: " + QByteArray::number(ABody.size()) + "\r\n";
  return response + "\r\n" + ABody;
}

// AVersion goes in without JSON escaping, so it must not contain quotes or backslashes if the
// result is to parse.
QByteArray Manifest(const QByteArray& AVersion) { return R"({"Vellumo":")" + AVersion + R"("})"; }

// Writes two bytes per character and no byte order mark, so the encoding is announced only by the
// charset in the content type that the caller passes.
QByteArray Utf16LE(const QByteArray& AText) {
  QStringEncoder encoder(QStringEncoder::Utf16LE);
  return encoder(QString::fromLatin1(AText));
}

// A manifest naming AVersion, padded to exactly ASize bytes.
QByteArray PaddedManifest(const QByteArray& AVersion, qsizetype ASize) {
  const QByteArray head = R"({"Vellumo":")" + AVersion + R"(","pad":")";
  const QByteArray tail = R"("})";
  return head + QByteArray(ASize - head.size() - tail.size(), 'x') + tail;
}

// Answers every GET with one canned response, or never answers, or trickles a body out one byte
// at a time so that the transfer never goes quiet.
class TManifestServer {
 public:
  enum class TMode { Answer, Silent, Trickle };

  // Port 0 lets the system choose a free port, which Url() reads back. The server has no thread of
  // its own: requests are handled only while an event loop runs in the test's thread.
  TManifestServer() {
    EXPECT_TRUE(fServer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&fServer, &QTcpServer::newConnection, [this] { Accept(); });
  }

  // The port is known only while the server listens, so take the address before calling Close().
  QString Url(const QString& APath = kManifestPath) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(fServer.serverPort()).arg(APath);
  }
  void Close() { fServer.close(); }

  TMode mode = TMode::Answer;
  QByteArray response;
  QStringList paths;  // of the requests received

 private:
  void Accept() {
    while (QTcpSocket* socket = fServer.nextPendingConnection()) {
      // Each connection gets its own buffer, kept alive by the handler that captures it, because a
      // request head may arrive in several pieces.
      auto head = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
        // Once the blank line has been seen the request is answered, and later data must not
        // record or answer it a second time.
        if (head->contains("\r\n\r\n")) return;
        *head += socket->readAll();
        if (!head->contains("\r\n\r\n")) return;
        // The second word of "GET /software/version.json HTTP/1.1" is the path. It is recorded
        // before the mode is looked at, so requests that get no proper answer count too.
        paths << QString::fromLatin1(head->split(' ').value(1));
        Respond(socket);
      });
    }
  }

  void Respond(QTcpSocket* ASocket) {
    switch (mode) {
      case TMode::Answer:
        ASocket->write(response);
        // The socket closes only after the pending bytes have been sent, so the response is not
        // cut short. The close also marks the end of a body sent without a length.
        ASocket->disconnectFromHost();
        break;
      // The connection stays open without a byte sent, so only the client's own limit can end the
      // wait.
      case TMode::Silent:
        break;
      case TMode::Trickle: {
        // No length: the body would end only when the connection closes.
        ASocket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                       "Connection: close\r\n\r\n");
        // The timer belongs to the socket and ends with it. One byte each 50 ms keeps the gaps far
        // below the 400 ms limit of the test, and 64 KiB would take close to an hour, so only a
        // limit on the whole transfer ends this in time.
        auto* trickle = new QTimer(ASocket);
        QObject::connect(trickle, &QTimer::timeout, ASocket, [ASocket] { ASocket->write(" "); });
        trickle->start(50);
        break;
      }
    }
  }

  // Declared last and so destroyed first: its sockets and their handlers are gone before the
  // response and paths they use.
  QTcpServer fServer;
};

// QSettings("Halvorn", "Vellumo") in a temporary folder for the test's lifetime.
class TSettingsScope {
 public:
  TSettingsScope() { SetPath(fDir.path()); }
  // Runs before fDir deletes its folder, so settings objects created later do not point into a
  // removed directory.
  ~TSettingsScope() {
    SetPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }

  // False where the settings are not files (the Windows registry): tests then skip.
  bool Active() const {
    // Validity is tested first because a folder that could not be created has an empty path, and
    // every file name starts with that.
    return fDir.isValid() && Settings().fileName().startsWith(fDir.path());
  }
  // Makes a new object on each call, since a changed path applies only to settings objects created
  // after the change.
  static QSettings Settings() {
    return QSettings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  }
  static void Set(const QString& AKey, const QString& AValue) { Settings().setValue(AKey, AValue); }
  // A missing key reads as an empty string, which the tests take to mean that nothing was stored.
  static QString Get(const QString& AKey) { return Settings().value(AKey).toString(); }

 private:
  static void SetPath(const QString& APath) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, APath);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, APath);
  }
  QTemporaryDir fDir;
};

// The scope is the first member, so the settings are redirected before the fake platform and the
// server exist and stay so until both are gone. SetUp() then points the check at this test's
// server.
class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp() at once, so the writes below never reach settings outside the
    // temporary folder.
    if (!scope.Active()) GTEST_SKIP() << "settings are not kept in files here";
    TSettingsScope::Set(QStringLiteral("VersionURL"), server.Url());
    TSettingsScope::Set(QStringLiteral("DownloadURL"), kDownload);
    // Whatever this build's default, these tests are about the check itself.
    SetUpdateCheckAtStart(true);
  }
  void TearDown() override {
    EXPECT_TRUE(fake.boxAnswers.empty()) << "queued answers left unused";
    EXPECT_EQ(fake.busyDepth, 0) << "busy cursor left on";
  }

  static QString Announced() { return TSettingsScope::Get(QStringLiteral("LastMessageVersion")); }

  TSettingsScope scope;
  FakePlatform fake;
  TManifestServer server;
};

// Uses no fixture, so the settings are not redirected here. The timer is stopped before any event
// loop runs, which keeps its tick, and with it the update check, from happening.
TEST(Splash, ShowsNameVersionMakerAndYearOnItsColour) {
  FakePlatform fake;
  TfrmSplash splash;
  splash.FormShow();
  splash.Timer1->stop();

  EXPECT_EQ(GetAppVersion(), kOurVersion);
  EXPECT_EQ(splash.lbVersion->text(), "V" + kOurVersion);
  EXPECT_EQ(splash.Label1->text(), "Vellumo");
  EXPECT_EQ(splash.Label2->text(), "by Halvorn");
  EXPECT_EQ(splash.lbYear->text(), "2022 - " + QString::number(QDate::currentDate().year()));
  EXPECT_EQ(splash.pnlMain->palette().color(QPalette::Window), QColor(75, 124, 79));
  EXPECT_EQ(splash.size(), QSize(558, 407));
  EXPECT_TRUE(splash.StartApp());
}

struct TCheckCase {
  const char* name;
  QByteArray response;
  QString announcedBefore;           // LastMessageVersion before the start
  std::deque<TModalResult> answers;  // a box is expected exactly when there are answers
  QString published;                 // the version the question names
  bool startApp;
  QString announcedAfter;            // empty: nothing stored
};

TEST_F(SplashTest, UpdateCheckAsksOnceForEachOtherPublishedVersion) {
  const TCheckCase cases[] = {
      {"own version", Response(Manifest("1.0.3.9")), {}, {}, {}, true, "1.0.3.9"},
      {"older version, No", Response(Manifest("1.0.3.8")), {}, {TModalResult::mrNo}, "1.0.3.8",
       true, "1.0.3.8"},
      {"newer version, Yes", Response(Manifest("1.0.4.0")), {}, {TModalResult::mrYes}, "1.0.4.0",
       false, "1.0.4.0"},
      {"announced already", Response(Manifest("1.0.4.0")), "1.0.4.0", {}, {}, true, "1.0.4.0"},
      {"an earlier one announced", Response(Manifest("1.0.4.0")), "1.0.3.8", {TModalResult::mrNo},
       "1.0.4.0", true, "1.0.4.0"},
      {"UTF-16 body",
       Response(Utf16LE(Manifest("2.0.0.0")), "200 OK", "application/json; charset=utf-16le"),
       {}, {TModalResult::mrNo}, "2.0.0.0", true, "2.0.0.0"},
      // No version known: nothing asked, nothing stored.
      {"empty version", Response(Manifest("")), {}, {}, {}, true, {}},
      {"key missing", Response(R"({"Other":"2.0.0.0"})"), {}, {}, {}, true, {}},
      {"version not a text", Response(R"({"Vellumo":2})"), {}, {}, {}, true, {}},
      {"not JSON", Response("<html>Service unavailable</html>", "200 OK", "text/html"), {}, {}, {},
       true, {}},
      {"JSON array", Response(R"(["Vellumo","2.0.0.0"])"), {}, {}, {}, true, {}},
      {"truncated JSON", Response(R"({"Vellumo":"2.0.0.0")"), {}, {}, {}, true, {}},
      {"error status", Response(Manifest("2.0.0.0"), "404 Not Found"), {}, {}, {}, true, {}},
      {"markup as version", Response(Manifest("<img src=x>")), {}, {}, {}, true, {}},
      {"over the size cap", Response(PaddedManifest("2.0.0.0", 100 * 1024)), {}, {}, {}, true, {}},
  };
  for (const TCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.response = c.response;
    server.paths.clear();
    fake.boxes.clear();
    fake.openedUrls.clear();
    fake.boxAnswers = c.answers;
    QSettings settings = TSettingsScope::Settings();
    settings.remove(QStringLiteral("LastMessageVersion"));
    if (!c.announcedBefore.isEmpty()) {
      settings.setValue(QStringLiteral("LastMessageVersion"), c.announcedBefore);
    }
    // The object lives until the end of the round, so the change is written out now, before the
    // splash reads the settings.
    settings.sync();

    EXPECT_EQ(ShowSplash(), c.startApp);

    // Exactly one request per start, also when the answer is an error or unusable.
    EXPECT_EQ(server.paths, QStringList{kManifestPath});
    ASSERT_EQ(fake.boxes.size(), c.answers.size());
    if (!c.answers.empty()) {
      EXPECT_EQ(fake.boxes[0].text, Question(c.published));
      EXPECT_EQ(fake.boxes[0].type, TMsgDlgType::mtError);
      EXPECT_EQ(fake.boxes[0].buttons, mbYes | mbNo);
    }
    // Yes is the one answer that opens the download, and ShowSplash() then returns false so that
    // the program does not start.
    const std::vector<QUrl> opened =
        c.startApp ? std::vector<QUrl>{} : std::vector<QUrl>{QUrl(kDownload)};
    EXPECT_EQ(fake.openedUrls, opened);
    EXPECT_EQ(Announced(), c.announcedAfter);
    EXPECT_EQ(fake.busyDepth, 0);
  }
}

TEST_F(SplashTest, TheSameVersionIsNotOfferedAgainAtTheNextStart) {
  server.response = Response(Manifest("2.0.0.0"));
  fake.boxAnswers = {TModalResult::mrNo};
  EXPECT_TRUE(ShowSplash());
  EXPECT_EQ(fake.boxes.size(), 1u);

  EXPECT_TRUE(ShowSplash());
  EXPECT_EQ(fake.boxes.size(), 1u) << "asked again for the announced version";

  server.response = Response(Manifest("2.0.0.1"));
  fake.boxAnswers = {TModalResult::mrNo};
  EXPECT_TRUE(ShowSplash());
  ASSERT_EQ(fake.boxes.size(), 2u);
  EXPECT_EQ(fake.boxes[1].text, Question("2.0.0.1"));
  // The second start asked the server as well; only the question was left out.
  EXPECT_EQ(server.paths.size(), 3);
}

TEST_F(SplashTest, CheckForUpdatesAtStartIsASettingWithTheBuildsDefault) {
  QSettings settings = TSettingsScope::Settings();
  // SetUp() has stored the setting as on, so the key must go before the build's default can show.
  settings.remove(QStringLiteral("CheckForUpdates"));
  settings.sync();
  // On as always, unless the build (the Debian package's) turned it off.
  EXPECT_EQ(UpdateCheckDefault(), VELLUMO_UPDATE_CHECK_DEFAULT != 0);
  EXPECT_EQ(UpdateCheckAtStart(), UpdateCheckDefault());

  // Switched off: the splash still shows and closes, but nothing goes to the server.
  server.response = Response(Manifest("2.0.0.0"));
  SetUpdateCheckAtStart(false);
  EXPECT_FALSE(UpdateCheckAtStart());
  EXPECT_TRUE(ShowSplash());
  EXPECT_TRUE(server.paths.isEmpty()) << "the server was asked with the check switched off";
  EXPECT_TRUE(fake.boxes.empty());
  EXPECT_EQ(Announced(), QString());

  SetUpdateCheckAtStart(true);
  fake.boxAnswers = {TModalResult::mrNo};
  EXPECT_TRUE(ShowSplash());
  // The list was not cleared after the first run, so a single entry also confirms that the
  // switched-off start sent nothing.
  EXPECT_EQ(server.paths, QStringList{kManifestPath});
  EXPECT_EQ(fake.boxes.size(), 1u);
}

TEST_F(SplashTest, NoManifestFromAnAddressThatIsDownOrNotTheWeb) {
  QTemporaryFile local;
  ASSERT_TRUE(local.open());
  local.write(Manifest("2.0.0.0"));
  local.close();
  // A server that listened and was closed again yields a well-formed address with a port where
  // nothing answers.
  TManifestServer down;
  const QString downUrl = down.Url();
  down.Close();

  for (const QString& address : {downUrl, QUrl::fromLocalFile(local.fileName()).toString(),
                                 QStringLiteral("http:///software/version.json"),
                                 QStringLiteral("not an address")}) {
    SCOPED_TRACE(address.toStdString());
    TSettingsScope::Set(QStringLiteral("VersionURL"), address);
    EXPECT_TRUE(ShowSplash());
    EXPECT_TRUE(fake.boxes.empty());
    EXPECT_EQ(Announced(), QString());
  }
}

// The splash is built directly, because the limits must be set before it is shown.
TEST_F(SplashTest, AServerThatStallsOrTricklesIsGivenUpOnAfterTheTimeOut) {
  for (const auto mode : {TManifestServer::TMode::Silent, TManifestServer::TMode::Trickle}) {
    SCOPED_TRACE(static_cast<int>(mode));
    server.mode = mode;
    TfrmSplash splash;
    splash.SetUpdateCheckLimits({/*timeoutMs=*/400, /*maxBodyBytes=*/64 * 1024});
    splash.ShowModal();
    EXPECT_TRUE(splash.StartApp());
    EXPECT_TRUE(splash.LatestVersion().isEmpty());
    EXPECT_TRUE(fake.boxes.empty());
  }
  // Both requests did arrive, so the empty versions come from giving up and not from a failed
  // connection.
  EXPECT_EQ(server.paths.size(), 2);
}

// The cap is inclusive: 300 bytes pass and 301 do not. Without a length the excess shows only as
// the body arrives. The manifest names the program's own version, so no question interrupts the
// run, and the long time-out keeps timing out of the result.
TEST_F(SplashTest, TheBodyCapHoldsWithAndWithoutALength) {
  constexpr qsizetype kCap = 300;
  struct TCapCase {
    qsizetype size;
    bool withLength;
    bool found;
  };
  for (const TCapCase& c : {TCapCase{kCap, true, true}, TCapCase{kCap + 1, true, false},
                            TCapCase{kCap, false, true}, TCapCase{kCap + 1, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.size << (c.withLength ? " with" : " without")
                                    << " length");
    server.response = Response(PaddedManifest("1.0.3.9", c.size), "200 OK", "application/json",
                               c.withLength);
    TfrmSplash splash;
    splash.SetUpdateCheckLimits({/*timeoutMs=*/10000, /*maxBodyBytes=*/kCap});
    splash.ShowModal();
    EXPECT_EQ(splash.LatestVersion(), c.found ? kOurVersion : QString());
  }
}

TEST_F(SplashTest, YesOpensOnlyAWebDownloadAddress) {
  server.response = Response(Manifest("2.0.0.0"));
  for (const QString& download : {QStringLiteral("/usr/bin/setup"),
                                  QStringLiteral("file:///tmp/Vellumo_Setup.exe")}) {
    SCOPED_TRACE(download.toStdString());
    TSettingsScope::Set(QStringLiteral("DownloadURL"), download);
    TSettingsScope::Settings().remove(QStringLiteral("LastMessageVersion"));
    fake.boxAnswers = {TModalResult::mrYes};
    // Nothing to open, so the program starts after all.
    EXPECT_TRUE(ShowSplash());
    EXPECT_TRUE(fake.openedUrls.empty());
    EXPECT_EQ(Announced(), "2.0.0.0");
  }
}

}  // namespace
}  // namespace vellumo::test
