#!/usr/bin/python3
"""An independent AES-GCM for the cache cipher's tests.

    aesgcm_oracle.py open KEYHEX FILE   prints the plaintext of nonce ‖ ciphertext ‖ tag, in hex
    aesgcm_oracle.py seal KEYHEX NONCEHEX PLAINHEX   prints nonce ‖ ciphertext ‖ tag, in hex
"""
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main() -> int:
    command, key = sys.argv[1], bytes.fromhex(sys.argv[2])
    if command == "open":
        with open(sys.argv[3], "rb") as f:
            sealed = f.read()
        plain = AESGCM(key).decrypt(sealed[:12], sealed[12:], None)
        print(plain.hex())
    elif command == "seal":
        nonce, plain = bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
        print((nonce + AESGCM(key).encrypt(nonce, plain, None)).hex())
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
