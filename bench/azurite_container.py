#!/usr/bin/python3
"""Makes a container in Azurite and prints a SAS for it.

    azurite_container.py <Blob service URL> <container> <permissions>

The container is made with an account SAS of Azurite's documented account
and key; the SAS printed (the query string, without "?") is a service SAS of
the container with the given permissions ("cw" to upload, "r" to read back),
valid for a day. Only the standard library: hmac, as Azure documents the
signature.
"""
import base64
import datetime
import hashlib
import hmac
import sys
import urllib.parse
import urllib.request

ACCOUNT = "devstoreaccount1"
KEY = "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw=="
VERSION = "2019-12-12"


def sign(text):
    digest = hmac.new(base64.b64decode(KEY), text.encode(), hashlib.sha256).digest()
    return urllib.parse.quote(base64.b64encode(digest).decode(), safe="")


def main():
    url, container, permissions = sys.argv[1:4]
    expiry = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=1)).strftime(
        "%Y-%m-%dT%H:%MZ")
    se = urllib.parse.quote(expiry, safe="")
    account_sas = (f"sv={VERSION}&ss=b&srt=sco&sp=rwdlac&se={se}&sig="
                   + sign(f"{ACCOUNT}\nrwdlac\nb\nsco\n\n{expiry}\n\n\n{VERSION}\n"))
    request = urllib.request.Request(
        f"{url}/{ACCOUNT}/{container}?restype=container&{account_sas}", data=b"", method="PUT",
        headers={"x-ms-version": VERSION})
    try:
        urllib.request.urlopen(request).close()
    except urllib.error.HTTPError as error:
        if error.code != 409:  # it is there already
            raise
    to_sign = (f"{permissions}\n\n{expiry}\n/blob/{ACCOUNT}/{container}\n\n\n\n{VERSION}\nc"
               "\n\n\n\n\n\n")
    print(f"sv={VERSION}&sr=c&sp={permissions}&se={se}&sig={sign(to_sign)}")


if __name__ == "__main__":
    main()
