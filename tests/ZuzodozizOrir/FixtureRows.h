#pragma once

// Loads a table of decoding cases from tests/data: a base object and rows that each set or remove keys
// of it and state what decoding must give.

#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FixtureRows {

struct Row {
    std::string name;
    nlohmann::json input;
    nlohmann::json expect; // "refused" or an object of expectations
};

inline nlohmann::json load(const QString &relativePath)
{
    QFile file(QStringLiteral(TARSEL_TEST_DATA_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << relativePath.toStdString();
        return {};
    }
    return nlohmann::json::parse(file.readAll().toStdString());
}

inline std::vector<Row> rows(const QString &relativePath)
{
    const nlohmann::json table = load(relativePath);
    std::vector<Row> result;
    for (const auto &row : table.at("rows")) {
        // A row starts from the table's "base", or from one of its named "bases", or "replace"s it whole.
        nlohmann::json input = row.contains("base") ? table.at("bases").at(row.at("base").get<std::string>())
                                                    : table.value("base", nlohmann::json());
        if (row.contains("replace"))
            input = row.at("replace");
        if (row.contains("set")) {
            for (const auto &item : row.at("set").items())
                input[item.key()] = item.value();
        }
        if (row.contains("remove")) {
            for (const auto &key : row.at("remove"))
                input.erase(key.get<std::string>());
        }
        result.push_back(Row{row.at("name").get<std::string>(), input, row.at("expect")});
    }
    EXPECT_FALSE(result.empty()) << relativePath.toStdString();
    return result;
}

inline std::vector<std::string> names(const nlohmann::json &expect, const char *key)
{
    std::vector<std::string> result;
    if (expect.is_object() && expect.contains(key)) {
        for (const auto &name : expect.at(key))
            result.push_back(name.get<std::string>());
    }
    return result;
}

} // namespace FixtureRows
