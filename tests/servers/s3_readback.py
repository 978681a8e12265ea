"""Reads an object of an S3-compatible service back with boto3, a client
independent of the program, into a file:

  s3_readback.py <endpoint> <keys file> <bucket> <key> <file>

The keys file holds the access key and the secret, one a line. Ends with 1
when the object cannot be read. Runs with the Python that has boto3
(moto_server's own).
"""

import sys

import boto3


def main():
    endpoint, keys, bucket, key, target = sys.argv[1:6]
    with open(keys) as source:
        access_key, secret_key = source.read().split()
    s3 = boto3.client("s3", endpoint_url=endpoint, region_name="us-east-1",
                      aws_access_key_id=access_key, aws_secret_access_key=secret_key)
    s3.download_file(bucket, key, target)


if __name__ == "__main__":
    main()
