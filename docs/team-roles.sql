-- A team's rights on the database that `orvane-db init` made. Its owner (a role with CREATEROLE,
-- as the README sets it up) runs this once, connected to that database:
--     psql "host=localhost dbname=orvane user=orvane_admin" -f docs/team-roles.sql
-- and then the last line again for every further user.

-- Only the database's owner makes tables in it. PostgreSQL 15 starts a new database so; a database
-- brought over from an older server may still let everyone create in schema public.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;

-- The group holds the rights: reading and writing the three tables, and the sequences that
-- hand out their IDs (nothing else: no TRUNCATE, no other table, no resetting a sequence).
CREATE ROLE orvane_users NOLOGIN;
GRANT SELECT, INSERT, UPDATE, DELETE ON 单位信息, 拜访记录, 销售记录 TO orvane_users;
GRANT USAGE ON SEQUENCE 单位信息_id_seq, 拜访记录_id_seq, 销售记录_id_seq TO orvane_users;
-- Quick find's index and the notes of units written, which any user's search takes in.
GRANT SELECT, INSERT, UPDATE, DELETE ON 单位查找, 单位查找待办 TO orvane_users;

-- One login role per user, in the group. Its password is set with psql's \password zhang
-- (sent hashed, never in a statement or a log) and kept by the user in ~/.pgpass.
CREATE ROLE zhang LOGIN IN ROLE orvane_users;
