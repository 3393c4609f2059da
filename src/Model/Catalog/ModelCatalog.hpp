#pragma once

#include "Model/Catalog/ModelChoice.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Vendor/VendorCredentials.hpp"

#include <compare>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class HttpClient;

// The Zori models the service lists for the account, cached in models_cache.json. Holds its locations
// and, in memory, why a list could not be reached: every call reads the cache file afresh.
class ModelCatalog {
  public:
    static constexpr std::string_view builtInDefaultModelId = "zori-4.6";
    static constexpr std::string_view placeholderSubtitle = "Catalog not fetched yet";
    static constexpr std::string_view fallbackSubtitle = "Fallback";

    class CatalogError : public std::runtime_error {
      public:
        enum class Kind { http, notAuthenticated, invalidURL, badResponse };

        // `said`: what the refusal means as a sentence for the user (the key refused or wanted, the
        // title of a page sent instead of a list); empty when the status says all there is.
        static CatalogError http(int status, const std::string& message, std::string said = {});
        static CatalogError notAuthenticated();
        static CatalogError invalidURL();
        static CatalogError badResponse();

        Kind kind() const { return kind_; }
        int status() const { return status_; }
        const std::string& message() const { return message_; }
        const std::string& said() const { return said_; }

      private:
        CatalogError(Kind kind, int status, std::string message, const std::string& description);

        Kind kind_;
        int status_;
        std::string message_;
        std::string said_;
    };

    // One model as the service or the cache lists it.
    struct RemoteModel {
        std::string id;
        std::string name;
        std::string description;
        std::optional<std::int64_t> contextWindow;
        std::optional<std::string> apiBackend;
        bool hidden = false;
        bool supportedInAPI = true;
        std::optional<std::string> baseURL;
    };

    // A successful answer of the models endpoint.
    struct RemoteCatalog {
        std::string origin;
        std::vector<RemoteModel> models;
        std::optional<std::string> etag;
    };

    // Newest stable first: (major, minor, patch, stability), compared component by component.
    struct Rank {
        std::int64_t major = 0;
        std::int64_t minor = 0;
        std::int64_t patch = 0;
        std::int64_t stability = 0;

        auto operator<=>(const Rank&) const = default;
    };

    explicit ModelCatalog(ZoriPaths paths = ZoriPaths::fromEnvironment());

    std::filesystem::path cacheFileURL() const;

    // Never empty.
    std::vector<ModelChoice> cachedChoices(const std::optional<std::string>& selectedModelId) const;
    // The cached list as offered for `baseURL`: cachedChoices for the vendor's service; a server of one's
    // own is offered only its own list as cached, which may be empty, never another's nor a placeholder.
    std::vector<ModelChoice> cachedChoicesFor(const std::string& baseURL) const;

    // What a fetch tells its caller besides the choices.
    struct FetchHooks {
        // Called once the server answered with its list: the ids it listed in its own order, each once
        // (the answer is ranked).
        std::function<void(const std::vector<std::string>& listedIds)> answered;
        // Called when no list came (not when the fetch was stopped): why, in words for the user
        // ("no answer within 60 s"), and whether the server refused it for want of credentials.
        std::function<void(const std::string& why, bool asksForCredentials)> failed;
        // Asked as the answer is cached, while no other fetch writes the cache: false leaves the cache as
        // it was (the list was asked for a base no longer in force, or a later ask has been made).
        std::function<bool()> stillWanted;
    };

    // Fetches the list, writes the cache and answers the choices; on any failure answers
    // cachedChoicesFor the base, or no choice at all when the cache is another server's list, and leaves
    // the cache as it was. Blocks on the network.
    std::vector<ModelChoice> fetchChoices(VendorCredentials& credentials, HttpClient& http,
                                          const std::optional<std::string>& baseURL,
                                          std::stop_token stop = {}, const FetchHooks& hooks = {}) const;

    // The models URL the cached list was fetched from; nullopt without a readable cache.
    std::optional<std::string> cachedOrigin() const;

    // The ids of the models the server at `baseURL` listed when last asked (the cached list, when it is
    // that server's; empty when it listed none); nullopt when its list is not known.
    std::optional<std::vector<std::string>> listedAt(const std::string& baseURL) const;
    // Whether a list fetched from `origin` is the one of `baseURL` (as typed, or with "/v1" added).
    static bool isListOf(const std::string& origin, const std::string& baseURL);
    // Why the last ask in this run for the list of `baseURL` (as typed, or with "/v1" added) failed for a
    // reason a model's id cannot mend, as sentences for the user: it did not reach the server or was
    // refused on the way (nothing answers, a proxy's refusal), the server refused or wants the key, it
    // sent a page instead of a list (its title said), the base is no URL. Nullopt once a list came, or
    // when the failure was another.
    std::optional<std::string> listFailureAt(const std::string& baseURL) const;

    // The request behind fetchChoices: `{base}/models`, and `{base}/v1/models` after a 404 when the base
    // has no version. Throws CatalogError or HttpError.
    RemoteCatalog requestModels(VendorCredentials& credentials, HttpClient& http,
                                const std::optional<std::string>& baseURL, std::stop_token stop = {}) const;

    std::string defaultModelId() const;
    // The model a configured id stands for: itself while the cached catalogue lists it or no catalogue
    // is cached, else (a model the service no longer offers) the catalogue's default.
    std::string resolveModelId(const std::string& id) const;
    static std::string displayName(std::string_view id);

    static Rank rank(std::string_view id);
    // The best-ranked id becomes the default; defaults first, then by rank, then by title.
    static std::vector<ModelChoice> normalized(std::vector<ModelChoice> choices);

  private:
    // Whether a base may be asked again with "/v1" after a 404: one that does not end in it.
    static bool mayAddVersion(const std::string& base);
    RemoteCatalog requestModelsAt(const std::string& base, VendorCredentials& credentials, HttpClient& http,
                                  const std::stop_token& stop) const;

    // listFailureAt's words by base, for this run; shared by every copy of the catalogue.
    struct ListFailures {
        std::mutex mutex;
        std::map<std::string, std::string> byBase;
    };

    ZoriPaths paths_;
    std::shared_ptr<ListFailures> failures_ = std::make_shared<ListFailures>();
};

} // namespace kestrune
