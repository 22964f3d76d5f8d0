#pragma once

// What the program and the merchant service must agree on, written once: both sides include this
// header (the program through net/ and core/config, pim-merchantd directly), so a change here is a
// change of the wire format on both ends. Header only, no Qt: the service links none of pim_core.

namespace MerchantApi {

// The passphrase of the credential cipher when conf.ini (api/passphrase) or the service's
// --passphrase names none; 29 printable ASCII characters.
inline constexpr char defaultPassphrase[] = "PimCollect#2026!DemoKey&Voice";
static_assert(sizeof(defaultPassphrase) - 1 == 29, "the passphrase has 29 characters");

// The login request's "source" parameter before it is enciphered.
inline constexpr char loginSource[] = "wotu";

// The request paths the reference service serves (the program reads its own from conf.ini).
namespace Path {
inline constexpr char login[] = "/api/login";
inline constexpr char feed[] = "/api/broad";
inline constexpr char query[] = "/api/query";
inline constexpr char logout[] = "/api/out";
} // namespace Path

// Names of the JSON reply fields.
namespace Field {
// The envelope of every reply.
inline constexpr char code[] = "code";
inline constexpr char msg[] = "msg";
inline constexpr char data[] = "data";

// Login: data.serviceId, data.token and data.user.
inline constexpr char serviceId[] = "serviceId";
inline constexpr char token[] = "token";
inline constexpr char user[] = "user";
inline constexpr char id[] = "id";
inline constexpr char userType[] = "userType";
inline constexpr char username[] = "username";
inline constexpr char realname[] = "realname";
inline constexpr char qq[] = "qq";
inline constexpr char email[] = "email";
inline constexpr char mobile[] = "mobile";
inline constexpr char outId[] = "outId";
inline constexpr char outPlatform[] = "outPlatform";
inline constexpr char platform[] = "platform";

// Payment feed: data.serviceId and data.data, a list of payments.
inline constexpr char userId[] = "userId";
inline constexpr char amount[] = "amount";
inline constexpr char balance[] = "balance";
inline constexpr char createdTime[] = "createdTime";

// Bill query: data.blance (spelt so by the service), data.brand and data.page.
inline constexpr char blance[] = "blance";
inline constexpr char brand[] = "brand";
inline constexpr char page[] = "page";
inline constexpr char pageNo[] = "pageNo";
inline constexpr char pageSize[] = "pageSize";
inline constexpr char lastPage[] = "lastPage";
inline constexpr char content[] = "content";
inline constexpr char broadItemNum[] = "broadItemNum";
inline constexpr char broadQuantity[] = "broadQuantity";
inline constexpr char broadClerkName[] = "broadClerkName";
inline constexpr char broadTakePays[] = "broadTakePays";
inline constexpr char artNo[] = "artNo";
inline constexpr char color[] = "color";
inline constexpr char size[] = "size";
inline constexpr char price[] = "price";
inline constexpr char quantity[] = "quantity";
} // namespace Field

// The login reply code of an account the service turns down: wrong user name or password. Only
// this refusal is final for a session renewed behind the cashier's back; any other failed login
// (a passing fault of the service, its cool-down) is tried again.
inline constexpr int badCredentialsCode = 1005;

// The reply code of a request whose token's session has ended: expired, logged out or never
// issued, told apart to no one. The program answers it by logging in again.
inline constexpr int sessionEndedCode = 1007;

} // namespace MerchantApi
