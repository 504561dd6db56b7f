-- The demo sales database: customers, products, orders and their lines.
-- Every value is computed from the row numbers, so each run makes the same data.
PRAGMA foreign_keys = ON;
BEGIN;

CREATE TABLE customers (
    customer_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    city TEXT NOT NULL,
    country TEXT NOT NULL
);
CREATE TABLE products (
    product_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    unit_price NUMERIC NOT NULL
);
CREATE TABLE orders (
    order_id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers (customer_id),
    order_date DATE NOT NULL,
    status TEXT NOT NULL
);
CREATE TABLE order_lines (
    order_id INTEGER NOT NULL REFERENCES orders (order_id),
    line_no INTEGER NOT NULL,
    product_id INTEGER NOT NULL REFERENCES products (product_id),
    quantity INTEGER NOT NULL,
    unit_price NUMERIC NOT NULL,
    PRIMARY KEY (order_id, line_no)
);

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO customers
SELECT i,
       'Customer ' || printf('%02d', i),
       CASE i % 5 WHEN 0 THEN 'Lyon' WHEN 1 THEN 'Porto' WHEN 2 THEN 'Graz' WHEN 3 THEN 'Turku' ELSE 'Ghent' END,
       CASE i % 5 WHEN 0 THEN 'France' WHEN 1 THEN 'Portugal' WHEN 2 THEN 'Austria' WHEN 3 THEN 'Finland'
                  ELSE 'Belgium' END
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24)
INSERT INTO products
SELECT i,
       'Product ' || printf('%02d', i),
       CASE i % 4 WHEN 0 THEN 'Tools' WHEN 1 THEN 'Garden' WHEN 2 THEN 'Kitchen' ELSE 'Office' END,
       (i * 37) % 90 + 4.5
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO orders
SELECT i,
       (i * 7) % 40 + 1,
       date('2025-01-01', '+' || ((i * 11) % 365) || ' days'),
       CASE WHEN i % 9 = 0 THEN 'cancelled' WHEN i % 4 = 0 THEN 'open' ELSE 'shipped' END
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300),
     l(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM l WHERE k < 3)
INSERT INTO order_lines
SELECT i, k, p.product_id, (i + k * 3) % 7 + 1, p.unit_price
FROM n JOIN l ON k <= i % 3 + 1
       JOIN products p ON p.product_id = (i * 5 + k * 11) % 24 + 1;

COMMIT;
