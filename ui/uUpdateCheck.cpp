/*
 * Reads and writes the update-check settings, and fetches, decodes and vets the published version.
 * FetchPublishedVersion waits for the reply in a local event loop under a deadline and a size
 * limit, then hands the body and the charset found by CharsetOf to PublishedVersionOf. That parses
 * the JSON and lets through only a text IsVersionText accepts. An empty string stands for failure
 * at each step, so the next one needs no error code. The settings functions each open their own
 * QSettings on the same organization and application names, which must stay alike for them to see
 * each other's values.
 */
#include "uUpdateCheck.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>

// The build says whether the check runs until the user chooses; without a word from it, it does.
#ifndef VELLUMO_UPDATE_CHECK_DEFAULT
#define VELLUMO_UPDATE_CHECK_DEFAULT 1
#endif

namespace vellumo {

namespace {

const char* const kSettingsOrganization = "Halvorn";
const char* const kSettingsApplication = "Vellumo";
const char* const kVersionURLKey = "VersionURL";
const char* const kDefaultVersionURL = "https://www.halvorn.com/software/version.json";
const char* const kLastMessageVersionKey = "LastMessageVersion";
const char* const kCheckForUpdatesKey = "CheckForUpdates";

// The manifest's key that holds the latest published version.
const char* const kManifestVersionKey = "Vellumo";

// One letter or digit, then up to 31 further characters, makes 1 to 32 in all: "2.1.0-rc1" passes,
// while ".5" fails on its leading dot.
bool IsVersionText(const QString& AText) {
  static const QRegularExpression kVersionText(
      QStringLiteral("^[0-9A-Za-z][0-9A-Za-z.+_-]{0,31}$"));
  return kVersionText.match(AText).hasMatch();
}

// The charset parameter of a Content-Type value, lower case; empty when there is none.
QByteArray CharsetOf(const QByteArray& AContentType) {
  // For application/json; charset="UTF-8" the second part matches, mid(8) skips "charset=", the
  // quotes come off and utf-8 is returned. Only the comparison uses a lower-cased copy, so the
  // parameter's name may be in any case.
  for (const QByteArray& part : AContentType.split(';')) {
    const QByteArray param = part.trimmed();
    if (param.toLower().startsWith("charset=")) {
      QByteArray value = param.mid(8).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
      }
      return value.toLower();
    }
  }
  return {};
}

}  // namespace

QString VersionManifestURL() {
  const QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
  // A stored value of nothing but spaces is trimmed to empty and so gives way to the default
  // address.
  const QString value = settings.value(QString::fromLatin1(kVersionURLKey)).toString().trimmed();
  return value.isEmpty() ? QString::fromLatin1(kDefaultVersionURL) : value;
}

bool UpdateCheckDefault() { return VELLUMO_UPDATE_CHECK_DEFAULT != 0; }

bool UpdateCheckAtStart() {
  const QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
  // The build's default counts only while the key is absent; a stored false stays off.
  return settings.value(QString::fromLatin1(kCheckForUpdatesKey), UpdateCheckDefault()).toBool();
}

void SetUpdateCheckAtStart(bool AOn) {
  QSettings settings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
  settings.setValue(QString::fromLatin1(kCheckForUpdatesKey), AOn);
  // Writes the change out now instead of leaving it to a later event loop pass.
  settings.sync();
}

QString LastAnnouncedVersion() {
  const QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
  if (settings.status() != QSettings::NoError) return {};
  return settings.value(QString::fromLatin1(kLastMessageVersionKey)).toString();
}

void SetLastAnnouncedVersion(const QString& AVersion) {
  QSettings settings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
  settings.setValue(QString::fromLatin1(kLastMessageVersionKey), AVersion);
  settings.sync();
}

QString PublishedVersionOf(const QByteArray& ABody, const QByteArray& ACharset) {
  QByteArray utf8 = ABody;
  const QByteArray charset = ACharset.trimmed().toLower();
  // The JSON parser expects UTF-8, so a body in another charset is converted first. A charset the
  // decoder doesn't know, or bytes that don't fit it, end in no version.
  if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8") {
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) return {};
    const QString text = decoder.decode(ABody);
    if (decoder.hasError()) return {};
    utf8 = text.toUtf8();
  }
  const nlohmann::json document =
      nlohmann::json::parse(utf8.cbegin(), utf8.cend(), /*cb=*/nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed JSON comes back as a discarded value, which is not an object,
  // so this test covers it as well.
  if (!document.is_object()) return {};
  const auto found = document.find(kManifestVersionKey);
  if (found == document.end() || !found->is_string()) return {};
  const QString version = QString::fromStdString(found->get<std::string>());
  return IsVersionText(version) ? version : QString();
}

QString FetchPublishedVersion(const QUrl& AURL, const TUpdateCheckLimits& ALimits) {
  const QString scheme = AURL.scheme().toLower();
  if (!AURL.isValid() || AURL.host().isEmpty() ||
      (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
    return {};
  }

  QNetworkAccessManager manager;
  QNetworkRequest request(AURL);
  // Aborts a transfer that goes quiet; the deadline below bounds the whole request.
  request.setTransferTimeout(ALimits.timeoutMs);
  const std::unique_ptr<QNetworkReply> reply(manager.get(request));

  bool refused = false;  // too large or too late
  // abort() makes the reply finish, which quits the loop through the connection below. The flag is
  // set first, so a refusal reached again meanwhile returns at once.
  const auto refuse = [&] {
    if (refused) return;
    refused = true;
    reply->abort();
  };
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, refuse);
  // Refuses by the announced length before the body arrives: with the default limit of 65536, a
  // Content-Length of 70000 ends the request here. Without a usable length the decision falls to
  // the readyRead check.
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > ALimits.maxBodyBytes) refuse();
  });
  // Nothing is read until the loop ends, so bytesAvailable() is the whole body received so far,
  // not just the newest piece.
  QObject::connect(reply.get(), &QIODevice::readyRead, &loop, [&] {
    if (reply->bytesAvailable() > ALimits.maxBodyBytes) refuse();
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  deadline.start(ALimits.timeoutMs);
  // The splash stays as it is while the request runs; clicks and keys wait until it ends.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

  // An error status counts as a failure too: an error page is not the manifest.
  if (refused || reply->error() != QNetworkReply::NoError) return {};
  // Asking for one byte over the limit tells a body that just fits from one too long: 65536 bytes
  // pass, 65537 do not.
  const QByteArray body = reply->read(ALimits.maxBodyBytes + 1);
  if (body.size() > ALimits.maxBodyBytes || reply->bytesAvailable() > 0) return {};
  return PublishedVersionOf(body, CharsetOf(reply->header(QNetworkRequest::ContentTypeHeader)
                                                .toString()
                                                .toLatin1()));
}

}  // namespace vellumo
