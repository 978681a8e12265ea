"""The demo's off-site stores, as an administrator's own tools would see them:

  demo_storage.py s3-bucket <endpoint> <keys file> <bucket>
  demo_storage.py s3-list <endpoint> <keys file> <bucket>
  demo_storage.py azure-container <blob endpoint> <container>
  demo_storage.py azure-sas <container> <permissions> <hours>
  demo_storage.py azure-list <blob endpoint> <container>

The S3 commands run with the Python that has boto3 (moto_server's own); the
keys file holds the access key and the secret, one a line. The Azure ones
sign with the key of Azurite's account, as Azurite documents it, and need
nothing but Python itself.
"""

import base64
import datetime
import hashlib
import hmac
import sys
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ElementTree

ACCOUNT = "devstoreaccount1"
ACCOUNT_KEY = ("Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/"
               "K1SZFPTOtr/KBHBeksoGMGw==")
SAS_VERSION = "2019-12-12"


def s3_client(endpoint, keys):
    import boto3
    with open(keys) as source:
        access_key, secret_key = source.read().split()
    return boto3.client("s3", endpoint_url=endpoint, region_name="us-east-1",
                        aws_access_key_id=access_key, aws_secret_access_key=secret_key)


def expiry(hours):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=hours)
    return moment.strftime("%Y-%m-%dT%H:%MZ")


def signed(string_to_sign):
    key = base64.b64decode(ACCOUNT_KEY)
    digest = hmac.new(key, string_to_sign.encode(), hashlib.sha256).digest()
    return urllib.parse.quote(base64.b64encode(digest).decode(), safe="")


# A service SAS for one container, as the Azure portal makes one.
def container_sas(container, permissions, hours):
    se = expiry(hours)
    string_to_sign = (f"{permissions}\n\n{se}\n/blob/{ACCOUNT}/{container}\n\n\n\n"
                      f"{SAS_VERSION}\nc\n\n\n\n\n\n")
    return (f"sv={SAS_VERSION}&sr=c&sp={permissions}&se={urllib.parse.quote(se, safe='')}"
            f"&sig={signed(string_to_sign)}")


# An account SAS with every right on containers and blobs: the demo's own.
def account_sas():
    se = expiry(1)
    string_to_sign = f"{ACCOUNT}\nrwdlac\nb\nsco\n\n{se}\n\n\n{SAS_VERSION}\n"
    return (f"sv={SAS_VERSION}&ss=b&srt=sco&sp=rwdlac&se={urllib.parse.quote(se, safe='')}"
            f"&sig={signed(string_to_sign)}")


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "s3-bucket":
        endpoint, keys, bucket = arguments
        s3_client(endpoint, keys).create_bucket(Bucket=bucket)
    elif command == "s3-list":
        endpoint, keys, bucket = arguments
        listing = s3_client(endpoint, keys).list_objects_v2(Bucket=bucket)
        for item in listing.get("Contents", []):
            print(f"{item['Size']:>10}  {item['Key']}")
    elif command == "azure-container":
        endpoint, container = arguments
        request = urllib.request.Request(
            f"{endpoint}/{ACCOUNT}/{container}?restype=container&{account_sas()}", method="PUT",
            headers={"x-ms-version": SAS_VERSION})
        urllib.request.urlopen(request, timeout=30).close()
    elif command == "azure-sas":
        container, permissions, hours = arguments
        print(container_sas(container, permissions, int(hours)))
    elif command == "azure-list":
        endpoint, container = arguments
        address = f"{endpoint}/{ACCOUNT}/{container}?restype=container&comp=list&{account_sas()}"
        request = urllib.request.Request(address, headers={"x-ms-version": SAS_VERSION})
        with urllib.request.urlopen(request, timeout=30) as answer:
            listing = ElementTree.fromstring(answer.read())
        for blob in listing.iter("Blob"):
            print(f"{blob.findtext('Properties/Content-Length'):>10}  {blob.findtext('Name')}")
    else:
        sys.exit(f"demo_storage.py: unknown command {command}")


if __name__ == "__main__":
    main()
