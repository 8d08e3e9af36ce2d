#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "share/ShareItem.h"

namespace share {

// The general pasteboard. Headless it is kept in memory; the window host
// installs its clipboard-backed implementation with setGeneral().
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    static std::shared_ptr<Pasteboard> general();
    // nullptr puts a fresh in-memory pasteboard in place.
    static void setGeneral(std::shared_ptr<Pasteboard> pasteboard);

    // Replaces everything on the pasteboard.
    virtual void setItems(std::vector<Item> items) = 0;
    virtual std::vector<Item> items() const = 0;
    // Goes up with every change.
    virtual long changeCount() const = 0;

    // The first text (absent when there is none).
    std::optional<std::string> string() const;
    void setString(std::string text) { setItems({Item(std::move(text))}); }
    std::vector<std::string> strings() const;
    std::optional<ns::URL> url() const;
    void setURL(ns::URL url) { setItems({Item(std::move(url))}); }
    bool hasStrings() const { return string().has_value(); }
};

class MemoryPasteboard : public Pasteboard {
public:
    void setItems(std::vector<Item> items) override;
    std::vector<Item> items() const override;
    long changeCount() const override;

private:
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    long changes_ = 0;
};

}  // namespace share
