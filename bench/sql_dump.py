"""Writes a SQL-like text dump of a given size, the same bytes every time:
INSERT lines of an orders table with numbers, names, dates and notes drawn
from small vocabularies, so it compresses about as a real dump does.

    sql_dump.py <file> <bytes>
"""
import random
import sys

WORDS = ("delivery express invoice pending paid refund warehouse north south east west "
         "priority standard customer account order item returned partial backorder").split()
NAMES = ("Alvarez Becker Chen Dubois Eriksen Fischer Garcia Hansen Ivanova Jensen Kowalski "
         "Larsen Moreau Novak Olsen Petrov Quinn Rossi Schmidt Tanaka").split()


def main():
    path, size = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20261218)
    written = 0
    with open(path, "w", encoding="ascii", newline="\n") as out:
        order = 100000
        while written < size:
            lines = []
            for _ in range(1000):
                order += rng.randint(1, 3)
                note = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 6)))
                lines.append(
                    "INSERT INTO [dbo].[Orders] ([OrderId], [Customer], [OrderDate], [Amount], "
                    "[Note]) VALUES (%d, N'%s %s', '2026-%02d-%02dT%02d:%02d:%02d', %d.%02d, N'%s');\n"
                    % (order, rng.choice(NAMES), rng.choice(NAMES), rng.randint(1, 12),
                       rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59),
                       rng.randint(0, 59), rng.randint(1, 99999), rng.randint(0, 99), note))
            block = "".join(lines)
            block = block[: size - written]
            out.write(block)
            written += len(block)


if __name__ == "__main__":
    main()
