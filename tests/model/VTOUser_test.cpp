/*
 * Tests VTOUser decoding from account JSON: user types, the full name of anonymous users, records
 * that must fail with the property named, and how the picture value becomes an address. Before
 * each test the fixture installs a base-address lookup that records every key it is asked and
 * answers a .de or .com address. After each test it removes the lookup. picture() wraps a picture
 * value in a REGULAR user record and returns the resulting address as text, or nullopt when there
 * is none.
 */
#include "model/VTOUser.h"

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "mapping/JSONAdapter.h"

using namespace vantuo;

namespace {

class VTOUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every key but de gets the .com answer, which is why file-name pictures below end up
        // under static.radio.example.com/images/userimages.
        VTOUser::setBaseAddressLookup([this](const std::string& key) -> std::optional<std::string> {
            askedKeys.push_back(key);
            if (key == "de") return "https://api.radio.example.de/";
            return "https://api.radio.example.com/";
        });
    }
    // Clears the static lookup so it does not carry over into later tests.
    void TearDown() override { VTOUser::setBaseAddressLookup(nullptr); }

    static std::shared_ptr<VTOUser> user(std::string_view text, ns::Error* error = nullptr) {
        return mapping::JSONAdapter::modelOfClass<VTOUser>(*ns::Value::fromJSON(text), error);
    }
    static std::optional<std::string> picture(std::string_view pictureJSON) {
        auto u = user(std::string(R"({"userType": "REGULAR", "picture": )") + std::string(pictureJSON) + "}");
        // A record that fails to decode is a test failure here, unlike a decoded user that simply
        // has no picture.
        EXPECT_TRUE(u);
        if (!u || !u->pictureUrl()) return std::nullopt;
        return u->pictureUrl()->absoluteString();
    }

    std::vector<std::string> askedKeys;
};

TEST_F(VTOUserTest, DecodesAnAccountRecord) {
    ns::Error error;
    auto u = user(R"({"userName": "anna", "email": "anna@example.org", "userType": "GOOGLEPLUS",
        "picture": "https://lh3.example/photo.jpg", "rta": true, "rtaDelay": 30000, "rtaText": "Like us?",
        "newsletterAccept": 1, "sessionToken": "ignored"})",
                  &error);
    ASSERT_TRUE(u) << error.localizedDescription();
    EXPECT_EQ(u->userName(), "anna");
    EXPECT_EQ(u->email(), "anna@example.org");
    EXPECT_EQ(u->type(), VTOUserTypeGooglePlus);
    EXPECT_FALSE(u->isAnonymous());
    EXPECT_EQ(u->pictureUrl()->absoluteString(), "https://lh3.example/photo.jpg");
    EXPECT_TRUE(u->rta());
    EXPECT_EQ(u->rtaDelay(), 30000);
    EXPECT_EQ(u->rtaText(), "Like us?");
    // newsletterAccept given as the number 1 reads as true.
    EXPECT_TRUE(u->newsletter());
    // For a user who is not anonymous, the full name is the user name.
    EXPECT_EQ(u->fullName(), "anna");
}

TEST_F(VTOUserTest, UserTypes) {
    const std::pair<const char*, VTOUserType> types[] = {{"ANONYMOUS_FTU", VTOUserTypeAnonymousFTU},
                                                         {"ANONYMOUS_RU", VTOUserTypeAnonymousRU},
                                                         {"REGULAR", VTOUserTypeRegular},
                                                         {"FACEBOOK", VTOUserTypeFacebook},
                                                         {"GOOGLEPLUS", VTOUserTypeGooglePlus}};
    for (auto [name, type] : types) {
        auto u = user(std::string(R"({"userName": "bob", "userType": ")") + name + "\"}");
        ASSERT_TRUE(u) << name;
        EXPECT_EQ(u->type(), type) << name;
        // The two anonymous types are the lowest enum values, so isAnonymous must match type <=
        // VTOUserTypeAnonymousRU.
        EXPECT_EQ(u->isAnonymous(), type <= VTOUserTypeAnonymousRU) << name;
        // A key-value read gives the type as its integer value.
        EXPECT_EQ(u->valueForKey("type"), ns::Value(static_cast<int>(type)));
    }
}

TEST_F(VTOUserTest, AnonymousFullNameIsTheWelcomeText) {
    auto u = user(R"({"userName": "anonymous-123", "userType": "ANONYMOUS_RU"})");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->fullName(), ns::Bundle::main().localizedString("vto_msg_welcome_noAccountOngoingUse_s", ""));
    EXPECT_NE(u->fullName(), "anonymous-123");
    auto noName = user(R"({"userType": "REGULAR"})");
    // A regular user with no user name has an empty full name.
    EXPECT_EQ(noName->fullName(), "");
}

TEST_F(VTOUserTest, UndecodableRecords) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"userType": "ADMIN"})", "type"},
        {R"({"userType": "regular"})", "type"},
        {R"({"userType": null})", "type"},
        {R"({"userType": "REGULAR", "rta": null})", "rta"},
        {R"({"userType": "REGULAR", "rtaDelay": null})", "rtaDelay"},
        {R"({"userType": "REGULAR", "rtaDelay": "3000"})", "rtaDelay"},
        {R"({"userType": "REGULAR", "newsletterAccept": null})", "newsletter"},
        {R"({"userType": "REGULAR", "newsletterAccept": "true"})", "newsletter"},
    };
    for (auto [text, key] : cases) {
        ns::Error error;
        EXPECT_FALSE(user(text, &error)) << text;
        EXPECT_EQ(error.userInfo().at("property"), ns::Value(key)) << text;
    }
}

TEST_F(VTOUserTest, PictureAddresses) {
    EXPECT_EQ(picture(R"("4711.jpg")"), "https://static.radio.example.com/images/userimages/4711.jpg");
    ASSERT_FALSE(askedKeys.empty());
    // The lookup is asked with the first two letters of the bundle's first preferred localization.
    EXPECT_EQ(askedKeys.back(), ns::Bundle::main().preferredLocalizations().front().substr(0, 2));

    EXPECT_EQ(picture(R"("https://graph.example/1/picture?type=large")"), "https://graph.example/1/picture?type=large");
    EXPECT_EQ(picture(R"("http://cdn.example/a.png")"), "http://cdn.example/a.png");
    // An empty value leaves the folder, which the navigation bar reads as no picture.
    EXPECT_EQ(picture(R"("")"), "https://static.radio.example.com/images/userimages/");
    EXPECT_EQ(picture("null"), std::nullopt);
    // A name that merely contains "http" is still a file name on our host.
    EXPECT_EQ(picture(R"("myhttpphoto.jpg")"), "https://static.radio.example.com/images/userimages/myhttpphoto.jpg");
    // The question mark is percent-encoded, so it stays part of the file name instead of starting
    // a query.
    EXPECT_EQ(picture(R"("x.jpg?http://evil.example/")"),
              "https://static.radio.example.com/images/userimages/x.jpg%3Fhttp://evil.example/");
    // Other schemes never become the picture address.
    EXPECT_EQ(picture(R"x("javascript:alert(1)")x"),
              "https://static.radio.example.com/images/userimages/javascript:alert(1)");
    EXPECT_EQ(picture(R"("file:///etc/passwd")"), "https://static.radio.example.com/images/userimages/file:///etc/passwd");
    // A web address that does not parse gives no picture.
    EXPECT_EQ(picture(R"("http://bad host/a.png")"), std::nullopt);
    // http: with no host also gives no picture.
    EXPECT_EQ(picture(R"("http:nohost")"), std::nullopt);
}

TEST_F(VTOUserTest, FileNamePictureWithoutABaseAddressHasNone) {
    VTOUser::setBaseAddressLookup(nullptr);
    // With no lookup, or one that answers nothing, a file name gives no picture, while a full web
    // address needs no base and still passes through.
    EXPECT_EQ(picture(R"("4711.jpg")"), std::nullopt);
    VTOUser::setBaseAddressLookup([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_EQ(picture(R"("4711.jpg")"), std::nullopt);
    EXPECT_EQ(picture(R"("https://a.example/p.png")"), "https://a.example/p.png");
}

}  // namespace
