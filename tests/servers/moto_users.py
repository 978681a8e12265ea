"""Makes the accounts of the storage tests in a moto_server that lets its
first six requests through unsigned (INITIAL_NO_AUTH_ACTION_COUNT=6), with
exactly six requests; every later one must be signed by an account made
here. Writes each account's key pair to <folder>/<name>.keys, the access key
on the first line and the secret on the second:

  full       every S3 right
  nodelete   every S3 right but deleting objects

Runs with the Python that has boto3 (moto_server's own).
"""

import json
import os
import sys

import boto3

ALL = {"Effect": "Allow", "Action": "s3:*", "Resource": "*"}
NO_DELETE = {"Effect": "Deny", "Action": ["s3:DeleteObject", "s3:DeleteObjectVersion"],
             "Resource": "*"}


def main():
    endpoint, folder = sys.argv[1], sys.argv[2]
    iam = boto3.client("iam", endpoint_url=endpoint, region_name="us-east-1",
                       aws_access_key_id="unsigned", aws_secret_access_key="unsigned")
    for name, statements in (("full", [ALL]), ("nodelete", [ALL, NO_DELETE])):
        iam.create_user(UserName=name)
        iam.put_user_policy(UserName=name, PolicyName=name, PolicyDocument=json.dumps(
            {"Version": "2012-10-17", "Statement": statements}))
        key = iam.create_access_key(UserName=name)["AccessKey"]
        temporary = os.path.join(folder, name + ".keys.part")
        with open(temporary, "w") as out:
            out.write(key["AccessKeyId"] + "\n" + key["SecretAccessKey"] + "\n")
        os.rename(temporary, os.path.join(folder, name + ".keys"))


if __name__ == "__main__":
    main()
