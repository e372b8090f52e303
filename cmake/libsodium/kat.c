/* Known answers for what quarvo-hook takes from libsodium: SHA-256 (FIPS 180-2
 * "abc"), HMAC-SHA-256 (RFC 4231 test case 2), hex and unpadded base64url
 * (RFC 4648). Prints a line per failure; exits 1 on any. */
#include <sodium.h>
#include <stdio.h>
#include <string.h>

/* Prints both values and returns 1 when the strings differ, 0 when they match, so main can OR each
   result into one flag that becomes the exit status. */
static int check(const char *what, const char *got, const char *want) {
  if (strcmp(got, want) == 0) return 0;
  printf("%s: %s, expected %s\n", what, got, want);
  return 1;
}

int main(void) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  /* Two hex digits per digest byte plus the terminating NUL: 65 bytes for a 32-byte digest, reused
     below for the HMAC result of the same size. */
  char hex[2 * sizeof digest + 1];
  int failed = 0;

  crypto_hash_sha256(digest, (const unsigned char *)"abc", 3);
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  failed |= check("sha256", hex,
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const char *msg = "what do ya want for nothing?";
  /* The array is zero-filled past "Jefe", but only its first 4 bytes are passed as the key. */
  unsigned char key[32] = "Jefe";
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key, 4);
  crypto_auth_hmacsha256_update(&st, (const unsigned char *)msg, strlen(msg));
  crypto_auth_hmacsha256_final(&st, digest);
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  failed |= check("hmac-sha256", hex,
                  "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

  const unsigned char bytes[] = {0xfb, 0xff, 0xbf, 0x66, 0x6f};
  /* The macro's length counts the terminating NUL that sodium_bin2base64 writes. */
  char b64[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(b64, sizeof b64, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  failed |= check("base64url", b64, "-_-_Zm8");
  return failed;
}
