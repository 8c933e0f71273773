-- The bundled sample database: customers, their orders, the order items and the products.
-- Declared types name what the dataset makes of each column: VARCHAR(n) a string of n
-- characters, MONEY a currency amount, NUMERIC(p,s) a fixed-point number, DATE / TIME /
-- DATETIME ISO texts, BOOLEAN 0 or 1, MEMO a long text, GRAPHIC the bytes of a picture.

CREATE TABLE customers (
  CustomerID    INTEGER PRIMARY KEY,
  Company       VARCHAR(40) NOT NULL,
  Contact       VARCHAR(30),
  Street        VARCHAR(40),
  City          VARCHAR(30),
  Country       VARCHAR(20),
  Phone         VARCHAR(20),
  Email         VARCHAR(50),
  CustomerSince DATE,
  CallTime      TIME,
  LastContact   DATETIME,
  CreditLimit   MONEY,
  Discount      REAL,
  Active        BOOLEAN NOT NULL,
  Notes         MEMO,
  Picture       GRAPHIC
);

CREATE TABLE products (
  ProductID     INTEGER PRIMARY KEY,
  Name          VARCHAR(40) NOT NULL,
  Category      VARCHAR(20),
  UnitPrice     MONEY NOT NULL,
  Weight        REAL,
  UnitsInStock  INTEGER,
  Discontinued  BOOLEAN NOT NULL,
  Description   MEMO
);

CREATE TABLE orders (
  OrderID       INTEGER PRIMARY KEY,
  CustomerID    INTEGER NOT NULL REFERENCES customers(CustomerID),
  OrderDate     DATE NOT NULL,
  OrderTime     TIME,
  ShippedAt     DATETIME,
  ShipVia       VARCHAR(20),
  Freight       NUMERIC(10,2),
  Total         MONEY,
  Paid          BOOLEAN NOT NULL,
  Comment       VARCHAR(80)
);

CREATE TABLE order_items (
  ItemID        INTEGER PRIMARY KEY,
  OrderID       INTEGER NOT NULL REFERENCES orders(OrderID),
  ProductID     INTEGER NOT NULL REFERENCES products(ProductID),
  Quantity      INTEGER NOT NULL,
  UnitPrice     MONEY NOT NULL,
  Discount      REAL NOT NULL,
  Amount        NUMERIC(12,2) NOT NULL
);

CREATE INDEX orders_by_customer ON orders(CustomerID);
CREATE INDEX items_by_order ON order_items(OrderID);
