#pragma once
// The published-version check: one synchronous GET of the maker's version manifest, bounded in
// time and size, and the version it names. Any failure (no network, a refused connection, an
// error status, a time-out, an oversized or malformed body) means no version is known.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QUrl;

namespace vellumo {

struct TUpdateCheckLimits {
  // The whole request, from sending to the last byte of the body; a server that stalls or
  // drip-feeds cannot hold the splash longer than this.
  int timeoutMs = 10000;
  // The manifest is a few dozen bytes; a larger body is not a manifest of ours.
  qint64 maxBodyBytes = 64 * 1024;
};

// The manifest address: the "VersionURL" setting of QSettings("Halvorn", "Vellumo"), with the
// maker's address as its default.
QString VersionManifestURL();

// Whether the version check runs at start: "CheckForUpdates" of the same settings, switched in
// Settings > "Check for updates at start". Until the user chooses, UpdateCheckDefault().
bool UpdateCheckAtStart();
void SetUpdateCheckAtStart(bool AOn);
// On, except in a build for a distribution's package (CMake option VELLUMO_UPDATE_CHECK_DEFAULT),
// which sends nothing to the maker's server unless the user turns the check on.
bool UpdateCheckDefault();

// The published version last announced to the user: "LastMessageVersion" of the same settings.
// Empty when none is stored or the settings cannot be read.
QString LastAnnouncedVersion();
// Stores AVersion as the last announced one; failures are ignored.
void SetLastAnnouncedVersion(const QString& AVersion);

// Fetches AURL (http or https only) and returns the version the manifest names; empty when none
// is known. Runs a local event loop without user input until the request ends.
QString FetchPublishedVersion(const QUrl& AURL, const TUpdateCheckLimits& ALimits = {});

// The version named by a manifest body: a JSON object whose "Vellumo" key holds a version text.
// ACharset is the response's character set (empty: UTF-8). Empty when the body is not such an
// object, the text is empty, or it is not a plain version text (letters, digits and ". + _ -",
// at most 32 characters; it is shown in a message box and kept in the settings).
QString PublishedVersionOf(const QByteArray& ABody, const QByteArray& ACharset = {});

}  // namespace vellumo
