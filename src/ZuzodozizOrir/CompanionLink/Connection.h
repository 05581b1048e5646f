#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace ZuzodozizOrir {

enum class ConnectionScheme { http, https };

template <> struct EnumText<ConnectionScheme> {
    static constexpr std::string_view typeName = "ConnectionScheme";
    static constexpr std::array names{std::pair{ConnectionScheme::http, std::string_view("http")},
                                      std::pair{ConnectionScheme::https, std::string_view("https")}};
};

// The saved address of one paired computer: where it answers and the SHA-256 pin of its self-signed
// certificate. `https` with a valid pin is the only form a client will talk to; `http` without a pin is
// an old saved entry that can only be shown and paired again.
//
// The parsers answer no value for anything they do not accept and never say why: their callers phrase
// the message.
struct Connection {
    QString id;
    QString name;
    QString host; // URL form: a DNS name or dotted quad as typed, an IPv6 literal in brackets
    int port = 0;
    ConnectionScheme scheme = ConnectionScheme::https;
    std::optional<QString> tlsFingerprint;

    bool operator==(const Connection &) const = default;

    // Stores the host in URL form.
    static Connection make(QString id, QString name, const QString &host, int port, ConnectionScheme scheme,
                           std::optional<QString> tlsFingerprint = std::nullopt);

    bool hasPinnedTLS() const;
    bool isLegacyUnpinnedHTTP() const;
    // scheme://host:port with no path, when the host and port are usable.
    std::optional<QUrl> baseURL() const;
    // The base URL's text, or "Invalid companion address".
    QString displayAddress() const;

    static QString urlHost(const QString &host);
    static bool validHost(const QString &host);
    static bool validTLSFingerprint(const std::optional<QString> &fingerprint);
    static std::optional<int> parsePort(const QString &text);
    // A typed or scanned address ("192.168.1.20", "https://mac.local:8810/", "https://[fe80::1%25en0]").
    static std::optional<Connection> parse(const QString &text, int defaultPort,
                                           const std::optional<QString> &tlsFingerprint = std::nullopt);

    // A saved record; a record that breaks the rules fails with "Invalid saved companion address".
    static Connection fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
