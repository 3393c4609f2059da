// Records read from files other programs share or from service replies. A stored record that reads
// must write back as text that reads as the same record (else a session listed once drops out of the
// list after its next save); billing replies must read, and show, without fault; a catalogue reply's
// models must come back alike out of the cache file written from them; the listing's summary reader
// must read any text as the document readers do.
//
// Input: the JSON text, then (from the end) which record it is.

#include "Accounts/BillingReplies.hpp"
#include "FuzzInput.hpp"
#include "Model/Catalog/ModelCatalogRecords.hpp"
#include "Model/Configuration/UserPreferences.hpp"
#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/DecodeError.hpp"
#include "Model/Records/SessionSummary.hpp"
#include "Model/Records/TodoItem.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Storage/SessionSummaryReader.hpp"
#include "Support/Text.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>

using namespace kestrune;

namespace {

constexpr auto storedForm = [](const auto& record) { return toJson(record); };

// Reads `json`; when it reads, the pretty file form of the record must read back equal.
template <typename Read, typename Write> void checkStored(const Json& json, Read read, Write write) {
    std::optional<decltype(read(json))> record;
    try {
        record = read(json);
    } catch (const DecodeError&) {
        return;
    }
    auto again = parseJson(encodeJsonPretty(write(*record)));
    FUZZ_CHECK(again.has_value());
    try {
        FUZZ_CHECK(read(*again) == *record);
    } catch (const DecodeError&) {
        FUZZ_CHECK(!"the written record reads back");
    }
}

void checkBilling(std::string_view body) {
    const Date now{std::chrono::milliseconds(1767323045678)};
    std::optional<AutoTopupInfo> rule;
    try {
        rule = parseAutoTopupRule(body);
    } catch (const JsonReplyError&) {
    }
    try {
        if (auto balance = parseCreditBalance(body, now)) {
            FUZZ_CHECK(isValidUtf8(balance->summaryText(rule)));
            FUZZ_CHECK(isValidUtf8(balance->usageLine()));
            if (auto warning = balance->warning(rule))
                FUZZ_CHECK(isValidUtf8(warning->text));
            balance->barSeverity();
        }
    } catch (const JsonReplyError&) {
    }
}

void checkCatalogue(const Json& reply) {
    const Json* data = jsonMember(reply, "data");
    if (!data || !data->is_array())
        return;
    ModelCatalog::RemoteCatalog catalog;
    catalog.origin = "https://models.test/v1/models";
    for (const Json& element : *data)
        if (element.is_object())
            if (auto model = remoteModelFromService(element, "https://models.test/v1");
                model && !model->hidden && model->supportedInAPI)
                catalog.models.push_back(std::move(*model));
    auto cache =
        parseJson(encodeJsonPretty(catalogCacheDocument(catalog, false, "2026-01-02T03:04:05.678Z")));
    FUZZ_CHECK(cache.has_value());
    // Models of one id share one cache entry: the last one written.
    std::map<std::string, ModelCatalog::RemoteModel> byId;
    for (const auto& model : catalog.models)
        byId.insert_or_assign(model.id, model);
    const Json& cached = (*cache)["models"];
    FUZZ_CHECK(cached.size() == byId.size());
    for (const auto& [id, model] : byId) {
        auto choice = cachedChoice(id, cached.at(id));
        FUZZ_CHECK(choice.has_value());
        FUZZ_CHECK(choice->id == id && choice->title == model.name && choice->subtitle == model.description);
        FUZZ_CHECK(choice->contextWindow == model.contextWindow && choice->apiBackend == model.apiBackend);
    }
}

} // namespace

// The listing's summary reader gives what parseJson and SessionSummary::fromJson give for the same
// bytes (a summary without a creation date is dated when read, by each).
void checkSummaryReader(std::string_view text) {
    const auto defaultModel = [] { return std::string("default-model"); };
    std::optional<SessionSummary> expected;
    if (auto json = parseJson(text)) {
        try {
            expected = SessionSummary::fromJson(*json, defaultModel);
        } catch (const DecodeError&) {
        }
    }
    std::optional<SessionSummary> read = readSessionSummary(text, defaultModel);
    FUZZ_CHECK(read.has_value() == expected.has_value());
    if (!read)
        return;
    if (read->createdAt != expected->createdAt &&
        std::chrono::abs(read->createdAt - expected->createdAt) < std::chrono::seconds(10)) {
        if (expected->updatedAt == expected->createdAt)
            expected->updatedAt = read->updatedAt;
        expected->createdAt = read->createdAt;
    }
    FUZZ_CHECK(*read == *expected);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    auto kind = input.ConsumeIntegralInRange<int>(0, 7);
    std::string text = input.ConsumeRemainingBytesAsString();
    if (kind == 5)
        return checkBilling(text), 0;
    if (kind == 7)
        return checkSummaryReader(text), 0;
    auto json = parseJson(text);
    if (!json)
        return 0;
    switch (kind) {
    case 0:
        checkStored(
            *json,
            [](const Json& j) {
                return SessionSummary::fromJson(j, [] { return std::string("default-model"); });
            },
            storedForm);
        break;
    case 1:
        checkStored(*json, ConversationMessage::fromJson, storedForm);
        break;
    case 2:
        checkStored(*json, TodoItem::fromJson, storedForm);
        break;
    case 3:
        checkStored(*json, UserPreferences::fromJson, [](const UserPreferences& r) { return r.toJson(); });
        break;
    case 4:
        checkStored(*json, DeletedSessionRecord::fromJson, storedForm);
        break;
    case 6:
        checkCatalogue(*json);
        break;
    }
    return 0;
}
